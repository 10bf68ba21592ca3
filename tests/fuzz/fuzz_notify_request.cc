// Fuzzes the WM_COPYDATA requests of client windows to a product's
// notification window: the first byte picks the code (every request code,
// an unknown one, or a raw code of any width from the next eight bytes) and
// the sender handle (none, an instance window, the window itself, a client
// window of the product, no window), the rest is the record's bytes. The
// request reaches a real started instance (no user signed in, no service
// configured, so nothing leaves the process); the messages it posts and the
// timer work it registers run before the next input, and the instance is
// stopped and started again so that nothing it kept carries over. A second
// instance keeps the process-wide objects up meanwhile. Nothing may crash,
// hang or grow without bound, whatever the bytes, and the client list holds
// only live windows that are no instance windows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/notify_wnd.h"
#include "fuzz_scratch.h"
#include "instance/vek_exp_login_impl.h"
#include "instance/vek_exp_login_proxy.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "tolvid/platform.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

#ifndef VEK_STAGE_DIR
#error "VEK_STAGE_DIR must be defined"
#endif

namespace {

using namespace tolvid;

constexpr uint32_t kCodes[] = {kReqAddClient,
                               kReqRemoveClient,
                               kReqAddExp,
                               kReqGetPrivilege,
                               kReqUsePrivilege,
                               kReqGetProfile,
                               kReqSetProfile,
                               kReqRefreshScore,
                               kReqEcho,
                               kReqTextAward,
                               kReqMessageBridge,
                               kReqDirectAward,
                               kReqRecheckCatalogue,
                               4242};
constexpr size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];

struct Host {
  Host() {
    const std::string root = vekfuzz::UseScratchFolders();
    // The stage folder of the build is the install folder and holds the
    // library, whose sibling modules the instance loads from beside it.
    setenv("VEK_DEPLOY_CONFIG", (root + "/none.ini").c_str(), 1);
    platform::RegWriteString(platform::Hive::kLocalMachine, kAppPathsKey, kAppPathsValue,
                             platform::Utf8ToUtf16(VEK_STAGE_DIR));
    SetOwnModulePath(platform::Utf8ToUtf16(VEK_STAGE_DIR "/libvekexplogin.so"));
    login = CreateExpLogin();
    if (login == nullptr || login->Start(u"ka", 0) != 1) abort();
    keeper = FindInstance(u"ka")->window().hwnd();
    // A client window of the product on this thread: broadcasts reach it
    // directly.
    client = VekCreateWindow(u"JxVekExpClient", u"JxVekExpClient_fz", &ClientProc, nullptr);
    if (keeper == 0 || client == 0) abort();
  }
  static intptr_t ClientProc(VekHwnd, uint32_t, uintptr_t, intptr_t, void*) { return 1; }
  IVekExpLogin* login = nullptr;
  VekHwnd keeper = 0;
  VekHwnd client = 0;
};

void Pump() {
  while (VekPumpMessages(0) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Host* host = new Host();
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  ++data;
  --size;
  uintptr_t code = 0;
  if ((selector & 0x0F) < kCodeCount) {
    code = kCodes[selector & 0x0F];
  } else {
    if (size < sizeof code) return 0;
    std::memcpy(&code, data, sizeof code);
    data += sizeof code;
    size -= sizeof code;
  }

  if (host->login->Start(u"fz", 0) != 1) abort();
  const std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(u"fz");
  if (instance == nullptr) abort();
  const VekHwnd window = instance->window().hwnd();
  const VekHwnd senders[] = {0, host->keeper, window, host->client, 0x7FFFFFF0u};
  const VekHwnd sender = senders[(selector >> 4) % (sizeof senders / sizeof senders[0])];

  intptr_t result = 0;
  VekSendCopyData(window, sender, code, size == 0 ? nullptr : data, static_cast<uint32_t>(size),
                  1000, &result);
  // Tick-now and the timer work it runs.
  Pump();
  char16_t name[64];
  for (VekHwnd listed : instance->window().Clients()) {
    if (VekIsWindow(listed) == 0 || VekGetClassName(listed, name, 64) == 0 ||
        platform::EqualsNoCase(name, CNotifyWnd::kClassName)) {
      __builtin_trap();
    }
  }
  host->login->Stop(u"fz");
  Pump();
  return 0;
}
