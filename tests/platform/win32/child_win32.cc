// The other process of the Win32 platform tests. Modes:
//   args <file> ...             writes the arguments the system's own parser
//                               finds in its command line to <file> (UTF-16,
//                               each followed by a NUL)
//   mutex <name> <ready>        takes the named mutex, signals <ready> and
//                               ends without releasing it
//   mapping <name> <text>       writes <text> (UTF-16) at the start of the
//                               existing named mapping; exit code 0 when it
//                               was there and not made by this process
//   event <name> <ready> <quit> holds the named event from <ready> until <quit>
//   window <class> <ready>      serves a window of <class> (below) until told
//                               to close
// <ready> and <quit> name events of the test.
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/message_sender.h"
#include "platform/named_objects.h"
#include "platform/text.h"
#include "tolvid/platform.h"

namespace {

constexpr uint32_t kMsgReport = VEK_WM_USER + 1;
constexpr uint32_t kMsgClose = VEK_WM_USER + 2;

void Signal(const std::u16string& name) {
  HANDLE event =
      OpenEventW(EVENT_MODIFY_STATE, FALSE, reinterpret_cast<const wchar_t*>(name.c_str()));
  if (event != nullptr) {
    SetEvent(event);
    CloseHandle(event);
  }
}

void WaitFor(const std::u16string& name) {
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, reinterpret_cast<const wchar_t*>(name.c_str()));
  if (event != nullptr) {
    WaitForSingleObject(event, 30000);
    CloseHandle(event);
  }
}

// The window: WM_COPYDATA replies code + the sum of the bytes (+ 1000000
// when the sender counts as this process); kMsgReport sends the parent's
// window (wparam) a WM_COPYDATA whose code tells whether the post counted
// as this process's (1) or another's (2); kMsgClose destroys the window.
intptr_t Proc(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam, void* user) {
  auto* closed = static_cast<bool*>(user);
  if (msg == VEK_WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const VekCopyData*>(lparam);
    intptr_t sum = static_cast<intptr_t>(copy->code);
    for (uint32_t i = 0; i < copy->size; ++i) sum += static_cast<const uint8_t*>(copy->data)[i];
    return sum + (platform::MessageFromOwnProcess() ? 1000000 : 0);
  }
  if (msg == kMsgReport) {
    const uint32_t pid = GetCurrentProcessId();
    VekSendCopyData(static_cast<VekHwnd>(wparam), hwnd, platform::MessageFromOwnProcess() ? 1 : 2,
                    &pid, sizeof(pid), 10000, nullptr);
    return 0;
  }
  if (msg == kMsgClose) {
    VekDestroyWindow(hwnd);
    return 0;
  }
  if (msg == VEK_WM_DESTROY) *closed = true;
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** raw = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (raw == nullptr) return 90;
  std::vector<std::u16string> args;
  for (int i = 0; i < argc; ++i) {
    args.emplace_back(reinterpret_cast<const char16_t*>(raw[i]));
  }
  LocalFree(raw);
  if (args.size() < 3) return 91;
  const std::u16string& mode = args[1];
  if (mode == u"args") {
    std::u16string all;
    for (const auto& arg : args) all += arg + u'\0';
    std::string bytes(reinterpret_cast<const char*>(all.data()), all.size() * 2);
    return platform::WriteWholeFile(args[2], bytes) ? 0 : 92;
  }
  if (mode == u"mutex" && args.size() == 4) {
    std::unique_ptr<platform::NamedMutex> mutex = platform::NamedMutex::Open(args[2]);
    if (mutex == nullptr || !mutex->Lock(-1)) return 93;
    Signal(args[3]);
    // Ends holding it: the system abandons the mutex.
    mutex.release();
    return 0;
  }
  if (mode == u"mapping" && args.size() == 4) {
    bool created = true;
    auto mapping = platform::FileMapping::Create(args[2], 4096, &created);
    if (mapping == nullptr) return 94;
    std::memcpy(mapping->data(), args[3].c_str(), (args[3].size() + 1) * 2);
    return created ? 95 : 0;
  }
  if (mode == u"event" && args.size() == 5) {
    auto event = platform::NamedEvent::Create(args[2]);
    if (event == nullptr) return 96;
    Signal(args[3]);
    WaitFor(args[4]);
    return 0;
  }
  if (mode == u"window" && args.size() == 4) {
    bool closed = false;
    const VekHwnd hwnd = VekCreateWindow(args[2].c_str(), u"peer", Proc, &closed);
    if (hwnd == 0) return 97;
    Signal(args[3]);
    while (!closed) {
      if (VekPumpMessages(-1) < 0) return 98;
    }
    return 0;
  }
  return 99;
}
