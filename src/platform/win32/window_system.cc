// The window API of include/tolvid/platform.h over real windows: every
// window is a message-only window (parent HWND_MESSAGE) of a window class
// registered by this library under the caller's class name, so other
// processes find it with FindWindowExW(HWND_MESSAGE, ...) and send it
// WM_COPYDATA; its messages run on the thread that created it. A handle is
// the HWND, which the system keeps to 32 significant bits for 32- and 64-bit
// processes alike.
//
// Messages this process posts to its own windows travel beside the system
// queue: the message is kept here and a wake-up message is posted in its
// place, so the window procedure can tell them from messages other
// processes post (see message_sender.h).
#include <windows.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/message_sender.h"
#include "platform/text.h"
#include "platform/win32/wide.h"
#include "platform/window_text.h"
#include "tolvid/platform.h"

namespace platform::wnd {
namespace {

constexpr size_t kMaxWindowsPerProcess = 512;
constexpr size_t kMaxPostedPerThread = 10000;
constexpr uint32_t kMaxCopyDataBytes = 1u << 20;
// Message-only and top-level windows looked at by one enumeration at most.
constexpr int kMaxEnumerated = 1 << 16;

HWND ToHwnd(VekHwnd handle) { return static_cast<HWND>(LongToHandle(static_cast<LONG>(handle))); }
VekHwnd ToVek(HWND hwnd) { return static_cast<VekHwnd>(HandleToULong(hwnd)); }

struct Posted {
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
};

struct Window {
  HWND hwnd = nullptr;
  VekWndProc proc = nullptr;
  void* user = nullptr;
  DWORD thread = 0;
  bool destroying = false;  // owner thread only
  // Owner thread only: VekDestroyWindow called DestroyWindow, so a
  // WM_DESTROY is the window's own and not one another process posted.
  bool destroy_requested = false;
  std::deque<Posted> posted;  // own-process posts; under the table's mutex
};

// The windows of this process. Lock order: the table's mutex is a leaf; no
// window procedure runs while it is held.
class WindowTable {
 public:
  static WindowTable& Get() {
    // Never destroyed: windows may be looked up while statics are torn down.
    static WindowTable* table = new WindowTable();
    return *table;
  }

  bool Add(const std::shared_ptr<Window>& window) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (windows_.size() >= kMaxWindowsPerProcess) return false;
    windows_[window->hwnd] = window;
    return true;
  }
  bool HasRoom() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return windows_.size() < kMaxWindowsPerProcess;
  }
  void Remove(HWND hwnd) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    posted_counts_[it->second->thread] -= it->second->posted.size();
    windows_.erase(it);
  }
  std::shared_ptr<Window> Find(HWND hwnd) const {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second;
  }
  std::vector<HWND> OwnedBy(DWORD thread) const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<HWND> owned;
    for (const auto& [hwnd, window] : windows_) {
      if (window->thread == thread) owned.push_back(hwnd);
    }
    return owned;
  }
  // Keeps an own-process post of a window; false when its thread has the
  // most posts waiting already.
  bool Keep(Window& window, const Posted& posted) {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t& count = posted_counts_[window.thread];
    if (count >= kMaxPostedPerThread) return false;
    window.posted.push_back(posted);
    ++count;
    return true;
  }
  // Gives back the newest kept post (its wake-up could not be posted).
  void Unkeep(Window& window) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (window.posted.empty()) return;
    window.posted.pop_back();
    --posted_counts_[window.thread];
  }
  bool Take(Window& window, Posted* posted) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (window.posted.empty()) return false;
    *posted = window.posted.front();
    window.posted.pop_front();
    --posted_counts_[window.thread];
    return true;
  }

 private:
  WindowTable() = default;
  mutable std::mutex mutex_;
  std::unordered_map<HWND, std::shared_ptr<Window>> windows_;
  std::unordered_map<DWORD, size_t> posted_counts_;
};

// Messages the window procedures of this thread handled during pumps.
win32::ThreadSlot& DispatchedSlot() {
  static win32::ThreadSlot* slot = new win32::ThreadSlot();
  return *slot;
}
void CountDispatch() { DispatchedSlot().set(DispatchedSlot().get() + 1); }

// The window being created on this thread, until WM_NCCREATE takes it.
thread_local std::shared_ptr<Window> tls_creating;

UINT WakeMessage() {
  static const UINT message = RegisterWindowMessageW(L"VekPlatformOwnPost");
  return message;
}

HINSTANCE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&WakeMessage), &module);
  return module;
}

intptr_t Call(const Window& window, uint32_t message, uintptr_t wparam, intptr_t lparam,
              uint32_t sender) {
  SenderScope scope(sender);
  return window.proc(ToVek(window.hwnd), message, wparam, lparam, window.user);
}

// The process of a WM_COPYDATA's sender, as SenderScope takes it.
uint32_t CopyDataSender(HWND from) {
  // Not sent by another thread: a direct call of this thread.
  if ((InSendMessageEx(nullptr) & ISMEX_SEND) == 0) return 0;
  DWORD pid = 0;
  if (from == nullptr || GetWindowThreadProcessId(from, &pid) == 0 || pid == 0) {
    return kUnknownSenderPid;
  }
  return pid == GetCurrentProcessId() ? 0 : pid;
}

LRESULT CALLBACK Route(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE && tls_creating != nullptr && tls_creating->hwnd == nullptr) {
    tls_creating->hwnd = hwnd;
    if (!WindowTable::Get().Add(tls_creating)) return FALSE;
  }
  std::shared_ptr<Window> window = WindowTable::Get().Find(hwnd);
  if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WakeMessage()) {
    Posted posted;
    if (window->destroying || !WindowTable::Get().Take(*window, &posted)) return 0;
    CountDispatch();
    Call(*window, posted.message, posted.wparam, posted.lparam, 0);
    return 0;
  }
  switch (message) {
    case WM_CREATE:
      // As documented for WM_CREATE: -1 refuses the window.
      return Call(*window, VEK_WM_CREATE, 0, 0, 0) == -1 ? -1 : 0;
    case WM_DESTROY:
      if (!window->destroy_requested) return 0;
      window->destroying = true;
      Call(*window, VEK_WM_DESTROY, 0, 0, 0);
      return 0;
    case WM_NCDESTROY:
      // A window refused by WM_CREATE may end without WM_DESTROY; its
      // procedure gets VEK_WM_DESTROY all the same.
      if (!window->destroying) {
        window->destroying = true;
        Call(*window, VEK_WM_DESTROY, 0, 0, 0);
      }
      WindowTable::Get().Remove(hwnd);
      return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_COPYDATA: {
      if (window->destroying) return 0;
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (data == nullptr) return 0;
      VekCopyData copy{static_cast<uintptr_t>(data->dwData), data->cbData,
                       data->cbData > 0 ? data->lpData : nullptr};
      const uint32_t sender = CopyDataSender(reinterpret_cast<HWND>(wparam));
      if ((InSendMessageEx(nullptr) & ISMEX_SEND) != 0) CountDispatch();
      return Call(*window, VEK_WM_COPYDATA, ToVek(reinterpret_cast<HWND>(wparam)),
                  reinterpret_cast<intptr_t>(&copy), sender);
    }
    case WM_TIMER:
      if (window->destroying) return 0;
      CountDispatch();
      Call(*window, VEK_WM_TIMER, wparam, 0, 0);
      return 0;
    default:
      break;
  }
  // Application messages that reach the window straight from the system
  // queue were posted (or sent) by another process.
  if (message >= WM_USER && message < 0xC000 && !window->destroying) {
    CountDispatch();
    return Call(*window, message, wparam, lparam, kUnknownSenderPid);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Registers the class name for this library's windows (once per name).
bool RegisterClassName(const std::wstring& name) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> hold(mutex);
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(OwnModule(), name.c_str(), &existing)) return existing.lpfnWndProc == Route;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = Route;
  wc.hInstance = OwnModule();
  wc.lpszClassName = name.c_str();
  return RegisterClassExW(&wc) != 0;
}

// The window if it belongs to the calling thread, else null.
std::shared_ptr<Window> OwnThreadWindow(VekHwnd handle) {
  if (handle == 0) return nullptr;
  std::shared_ptr<Window> window = WindowTable::Get().Find(ToHwnd(handle));
  if (window == nullptr || window->thread != GetCurrentThreadId()) return nullptr;
  return window;
}

BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM context) {
  auto* all = reinterpret_cast<std::vector<HWND>*>(context);
  all->push_back(hwnd);
  return all->size() < static_cast<size_t>(2 * kMaxEnumerated);
}

// The message-only windows, then the top-level windows, of the desktop.
std::vector<HWND> AllWindows() {
  std::vector<HWND> all;
  HWND at = nullptr;
  for (int i = 0; i < kMaxEnumerated; ++i) {
    at = FindWindowExW(HWND_MESSAGE, at, nullptr, nullptr);
    if (at == nullptr) break;
    all.push_back(at);
  }
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&all));
  return all;
}

// Dispatches every queued message of the thread; false when it met a quit
// request (queued again).
bool DrainQueue() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

const wchar_t* OrNull(const std::wstring& text, const char16_t* given) {
  return given == nullptr ? nullptr : text.c_str();
}

}  // namespace
}  // namespace platform::wnd

namespace wnd = platform::wnd;

extern "C" {

int VekPumpMessages(int timeout_ms) {
  const uintptr_t before = wnd::DispatchedSlot().get();
  const ULONGLONG deadline = timeout_ms < 0 ? 0 : GetTickCount64() + timeout_ms;
  auto dispatched = [before] { return static_cast<int>(wnd::DispatchedSlot().get() - before); };
  for (;;) {
    // A quit request belongs to the host's own loop: it is queued again and
    // the pump returns, so the host sees it.
    if (!wnd::DrainQueue()) return dispatched();
    if (dispatched() > 0) return dispatched();
    DWORD wait = INFINITE;
    if (timeout_ms >= 0) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return 0;
      wait = static_cast<DWORD>(deadline - now);
    }
    const DWORD rc =
        MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (rc == WAIT_FAILED) return -1;
    if (rc == WAIT_TIMEOUT) {
      // One last look: what arrived with the timeout still counts.
      wnd::DrainQueue();
      return dispatched();
    }
  }
}

int VekMessageFd(void) { return -1; }

VekHwnd VekCreateWindow(const char16_t* class_name, const char16_t* title, VekWndProc proc,
                        void* user) {
  if (class_name == nullptr || title == nullptr || proc == nullptr) return 0;
  std::u16string name, text;
  // A window class needs a name: an empty one cannot be registered.
  if (!wnd::ReadText(class_name, wnd::kMaxClassNameUnits, &name) || name.empty() ||
      !wnd::ReadText(title, wnd::kMaxTitleUnits, &text)) {
    return 0;
  }
  const std::wstring wide_name = platform::win32::Wide(name);
  if (!wnd::WindowTable::Get().HasRoom() || !wnd::RegisterClassName(wide_name)) return 0;
  auto window = std::make_shared<wnd::Window>();
  window->proc = proc;
  window->user = user;
  window->thread = GetCurrentThreadId();
  wnd::tls_creating = window;
  HWND hwnd = CreateWindowExW(0, wide_name.c_str(), platform::win32::Wide(text).c_str(), 0, 0, 0, 0,
                              0, HWND_MESSAGE, nullptr, wnd::OwnModule(), nullptr);
  wnd::tls_creating.reset();
  // Refused by WM_CREATE: the system has destroyed it (WM_DESTROY included).
  if (hwnd == nullptr) {
    if (window->hwnd != nullptr) wnd::WindowTable::Get().Remove(window->hwnd);
    return 0;
  }
  return wnd::ToVek(hwnd);
}

int VekDestroyWindow(VekHwnd hwnd) {
  std::shared_ptr<wnd::Window> window = wnd::OwnThreadWindow(hwnd);
  if (window == nullptr || window->destroying) return 0;
  window->destroy_requested = true;
  if (DestroyWindow(window->hwnd)) return 1;
  window->destroy_requested = false;
  return 0;
}

int VekIsWindow(VekHwnd hwnd) { return hwnd != 0 && IsWindow(wnd::ToHwnd(hwnd)) ? 1 : 0; }

VekHwnd VekFindWindow(const char16_t* class_name, const char16_t* title) {
  std::u16string wanted_class, wanted_title;
  if (class_name != nullptr && !wnd::ReadText(class_name, wnd::kMaxClassNameUnits, &wanted_class)) {
    return 0;
  }
  if (title != nullptr && !wnd::ReadText(title, wnd::kMaxTitleUnits, &wanted_title)) return 0;
  const std::wstring wide_class = platform::win32::Wide(wanted_class);
  const std::wstring wide_title = platform::win32::Wide(wanted_title);
  const wchar_t* c = wnd::OrNull(wide_class, class_name);
  const wchar_t* t = wnd::OrNull(wide_title, title);
  HWND found = FindWindowExW(HWND_MESSAGE, nullptr, c, t);
  if (found == nullptr) found = FindWindowW(c, t);
  return wnd::ToVek(found);
}

int VekEnumWindows(int (*fn)(VekHwnd hwnd, void* context), void* context) {
  if (fn == nullptr) return 0;
  for (HWND hwnd : wnd::AllWindows()) {
    if (IsWindow(hwnd) && fn(wnd::ToVek(hwnd), context) == 0) break;
  }
  return 1;
}

int VekGetClassName(VekHwnd hwnd, char16_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0 || hwnd == 0) return 0;
  buffer[0] = u'\0';
  return GetClassNameW(wnd::ToHwnd(hwnd), reinterpret_cast<wchar_t*>(buffer), capacity);
}

int VekGetWindowText(VekHwnd hwnd, char16_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0 || hwnd == 0 || !IsWindow(wnd::ToHwnd(hwnd))) return 0;
  buffer[0] = u'\0';
  // Reads the title without sending WM_GETTEXT, which would wait for the
  // owner thread of a window of this process to pump.
  return InternalGetWindowText(wnd::ToHwnd(hwnd), reinterpret_cast<wchar_t*>(buffer), capacity);
}

int VekSendCopyData(VekHwnd hwnd, VekHwnd from, uintptr_t code, const void* data, uint32_t size,
                    uint32_t timeout_ms, intptr_t* result) {
  if (hwnd == 0 || size > wnd::kMaxCopyDataBytes || (size > 0 && data == nullptr)) return 0;
  COPYDATASTRUCT copy;
  copy.dwData = static_cast<ULONG_PTR>(code);
  copy.cbData = size;
  copy.lpData = size > 0 ? const_cast<void*>(data) : nullptr;
  DWORD_PTR reply = 0;
  // SMTO_NORMAL: while it waits, the thread serves messages other threads
  // send to its own windows.
  if (SendMessageTimeoutW(wnd::ToHwnd(hwnd), WM_COPYDATA,
                          reinterpret_cast<WPARAM>(from != 0 ? wnd::ToHwnd(from) : nullptr),
                          reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL | SMTO_ERRORONEXIT,
                          timeout_ms, &reply) == 0) {
    return 0;
  }
  if (result != nullptr) *result = static_cast<intptr_t>(reply);
  return 1;
}

int VekPostMessage(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  // WM_COPYDATA carries a pointer and can only be sent.
  if (hwnd == 0 || msg == VEK_WM_COPYDATA) return 0;
  std::shared_ptr<wnd::Window> window = wnd::WindowTable::Get().Find(wnd::ToHwnd(hwnd));
  if (window == nullptr) {
    return PostMessageW(wnd::ToHwnd(hwnd), msg, static_cast<WPARAM>(wparam),
                        static_cast<LPARAM>(lparam))
               ? 1
               : 0;
  }
  if (!wnd::WindowTable::Get().Keep(*window, wnd::Posted{msg, wparam, lparam})) return 0;
  if (!PostMessageW(window->hwnd, wnd::WakeMessage(), 0, 0)) {
    wnd::WindowTable::Get().Unkeep(*window);
    return 0;
  }
  return 1;
}

int VekSetTimer(VekHwnd hwnd, uintptr_t id, uint32_t period_ms) {
  std::shared_ptr<wnd::Window> window = wnd::OwnThreadWindow(hwnd);
  if (window == nullptr) return 0;
  return SetTimer(window->hwnd, static_cast<UINT_PTR>(id), std::max<uint32_t>(period_ms, 10),
                  nullptr) != 0
             ? 1
             : 0;
}

int VekKillTimer(VekHwnd hwnd, uintptr_t id) {
  std::shared_ptr<wnd::Window> window = wnd::OwnThreadWindow(hwnd);
  return window != nullptr && KillTimer(window->hwnd, static_cast<UINT_PTR>(id)) ? 1 : 0;
}

// The windows a thread leaves behind when it ends: their procedures see
// VEK_WM_DESTROY and they leave the table; the system destroys the windows
// themselves once the thread is gone.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_THREAD_DETACH) return TRUE;
  wnd::WindowTable& table = wnd::WindowTable::Get();
  for (HWND hwnd : table.OwnedBy(GetCurrentThreadId())) {
    std::shared_ptr<wnd::Window> window = table.Find(hwnd);
    if (window == nullptr) continue;
    if (!window->destroying) {
      window->destroying = true;
      wnd::Call(*window, VEK_WM_DESTROY, 0, 0, 0);
    }
    table.Remove(hwnd);
  }
  return TRUE;
}

}  // extern "C"
