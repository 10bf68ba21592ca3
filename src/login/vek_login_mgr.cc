/*
 * Turns login calls into fixed-size records and sends them to the window that does the work,
 * waiting a limited time for the reply. ShowLogin, Logout and Command share one path: check the
 * product key, fill a zeroed record, call SendRequest and drop its reply, so their 1 means that a
 * request was attempted, not that anyone signed in or out. The pending flag and the sign-in state
 * come from CLoginSharedState, which ShowLogin consults before it sends. HasAutoLogin stands
 * apart: it may load the login library into the calling process through a wrapper of its own.
 */
#include "login/vek_login_mgr.h"

#include <memory>
#include <mutex>
#include <string>

#include "abi/login_abi.h"
#include "login/login_records.h"
#include "login/login_shared_state.h"
#include "login/vek_login_srv_mgr.h"
#include "login/vek_login_wrapper.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "support/launch.h"
#include "tolvid/platform.h"

namespace tolvid {
namespace {

constexpr char16_t kProductSuite[] = u"tolv";
constexpr char16_t kSiteUiModule[] = u"Utils\\SiteUIProxy.dll";
constexpr char16_t kUserCentreItem[] = u"usercenter_all";

enum : int32_t {
  kQueryPending = 1000,
  kQueryUserCentreOff = 1001,
  kCmdStartService = 727,
  kCmdForward = 728,
  kCmdStopService = 729,
  kCmdMarkPending = 1727,
  kCmdRegister = 1729,
};

bool IsEmpty(const char16_t* text) { return text == nullptr || text[0] == 0; }

// A step that fails yields 1, so a module that is absent, not verified or without the item leaves
// the user centre on; only an item value of 0 switches it off.
int32_t ReadUserCentreSwitch() {
  const std::u16string path = GetInstallFolder(platform::ModuleFileName(kSiteUiModule));
  // The check has to come before Load, because loading a library already runs its entry code in
  // this process.
  if (path.empty() || !platform::FileExists(path) || !platform::VerifyModule(path)) return 1;
  std::unique_ptr<platform::Module> module = platform::Module::Load(path);
  if (module == nullptr) return 1;
  auto get = reinterpret_cast<GetVekCustomizineFn>(module->Symbol(kGetVekCustomizineSymbol));
  // The object belongs to the module, which stays loaded.
  module->Leak();
  if (get == nullptr) return 1;
  IVekCustomizine* customizine = get();
  if (customizine == nullptr) return 1;
  customizine->Load(0);
  if (customizine->IsLoaded() == 0) return 1;
  IVekCustomizineItem* item = customizine->GetItem(kUserCentreItem);
  return item != nullptr ? item->GetValue() : 1;
}

// The stand-alone wrapper of HasAutoLogin, and the lock that keeps it to one
// caller at a time (it never calls back into this file).
std::mutex g_auto_login_lock;
CVekLoginWrapper& AutoLoginWrapper() {
  // Allocated once and not deleted, so no destructor runs at process exit while another thread may
  // still be inside HasAutoLogin.
  static CVekLoginWrapper* wrapper = new CVekLoginWrapper();
  return *wrapper;
}

}  // namespace

int32_t UserCentreSwitchedOff() {
  // The static initialiser runs once even with concurrent callers; a later change of the item
  // shows only in a new process.
  static const int32_t switch_value = ReadUserCentreSwitch();
  return switch_value == 0 ? 1 : 0;
}

CVekLoginMgr& CVekLoginMgr::Instance() {
  static CVekLoginMgr* manager = new CVekLoginMgr();
  return *manager;
}

intptr_t CVekLoginMgr::SendRequest(uint32_t code, const void* record, uint32_t size) {
  intptr_t reply = 0;
  const VekHwnd service = VekFindWindow(CVekLoginMgrWnd::kClassName, nullptr);
  // The service has precedence: once its window is found, a failed or timed-out send gives 0 and
  // the tray is not tried. A reply of 0 looks the same to the caller as a failed send.
  if (service != 0) {
    return VekSendCopyData(service, 0, code, record, size, kSendTimeoutMs, &reply) != 0 ? reply : 0;
  }
  const VekHwnd tray = VekFindWindow(kTrayClass, nullptr);
  if (tray != 0) {
    return VekSendCopyData(tray, kTrayWindowParameter, code, record, size, kSendTimeoutMs,
                           &reply) != 0
               ? reply
               : 0;
  }
  return -1;
}

int32_t CVekLoginMgr::OpenLoginPageDirectly() {
  const std::u16string program = CVekLoginWrapper::HelperProgramPath();
  if (program.empty()) return 0;
  return LaunchProgram(u"\\from=tolv \\page=LoginPage \\url=UI.Login.DoModal \\param=",
                       program.c_str());
}

int32_t CVekLoginMgr::Init(int32_t) {
  initialised_.store(1);
  return 1;
}

void CVekLoginMgr::Uninit(int32_t) { initialised_.store(0); }

int32_t CVekLoginMgr::ShowLogin(const char16_t* product_key, uint32_t parent_window, int32_t flags,
                                const char16_t* text) {
  if (IsEmpty(product_key)) return 0;
  CLoginSharedState& state = CLoginSharedState::Get();
  // A pending sign-in holds back further requests for 30 seconds: at an age of 29 the call returns
  // 0, at 30 it goes on and sends. When the kExpLoginMgrClass window exists the age does not
  // matter, and the helper's page is opened instead of a request.
  if (state.pending() != 0) {
    if (VekFindWindow(kExpLoginMgrClass, nullptr) != 0) {
      OpenLoginPageDirectly();
      return 0;
    }
    if (state.PendingAgeSeconds() < CLoginSharedState::kPendingLimitSeconds) return 0;
  }
  // A silent request goes on only with a tray window and a signed-in state. The tray is asked
  // first, so without one HasAutoLogin is not reached and cannot load the library.
  if ((flags & kLoginFlagSilent) != 0 &&
      (IsTrayRunning(product_key) != 1 || HasAutoLogin(product_key) != 1)) {
    return 0;
  }
  // The braces zero the fields, so a null text arrives as an empty array.
  LoginRequestRecord record{};
  record.size = sizeof record;
  record.parent_window = parent_window;
  record.silent = (flags & kLoginFlagSilent) != 0 ? 1 : 0;
  record.dialog_bit = flags & kLoginFlagDialog;
  record.flags = flags;
  if (text != nullptr) platform::CopyToArray(text, record.text, kLoginTextUnits);
  platform::CopyToArray(product_key, record.product_key, kLoginKeyUnits);
  SendRequest(kLoginReqSignIn, &record, sizeof record);
  return 1;
}

int32_t CVekLoginMgr::Logout(const char16_t* product_key, const char16_t* text, int32_t first,
                             int32_t second) {
  if (IsEmpty(product_key)) return 0;
  LogoutRequestRecord record{};
  record.size = sizeof record;
  record.first = first;
  record.second = second;
  if (text != nullptr) platform::CopyToArray(text, record.text, kLoginTextUnits);
  platform::CopyToArray(product_key, record.product_key, kLoginKeyUnits);
  SendRequest(kLoginReqSignOut, &record, sizeof record);
  return 1;
}

int32_t CVekLoginMgr::Reserved(int32_t, int32_t, int32_t, int32_t) { return 0; }

int32_t CVekLoginMgr::Query(int32_t, int32_t code, int64_t* result) {
  // Only a return of 1 means that *result was written; an unknown code leaves it untouched.
  if (result == nullptr) return 0;
  if (code == kQueryPending) {
    *result = CLoginSharedState::Get().pending();
    return 1;
  }
  if (code == kQueryUserCentreOff) {
    *result = UserCentreSwitchedOff();
    return 1;
  }
  return 0;
}

int32_t CVekLoginMgr::Command(const char16_t* product_key, int32_t code, const char16_t* text,
                              intptr_t data, int32_t value) {
  if (IsEmpty(product_key)) return 0;
  // Codes 727 to 729 act in this process only for the key "tolv", in any letter case. With another
  // key they fall through and are sent as an ordinary command record.
  if (platform::EqualsNoCase(product_key, kProductSuite)) {
    switch (code) {
      case kCmdStartService:
        return CVekLoginSrvMgr::Instance().StartLoginService();
      case kCmdForward: {
        const VekHwnd service = VekFindWindow(CVekLoginMgrWnd::kClassName, nullptr);
        if (service == 0 || data == 0) return 0;
        // Here `data` is the address of a VekCopyData in this process. On the record path below it
        // is a plain number, of which the low 32 bits are sent.
        const auto* copy = reinterpret_cast<const VekCopyData*>(data);
        VekSendCopyData(service, 0, copy->code, copy->data, copy->size, kSendTimeoutMs, nullptr);
        return 1;
      }
      case kCmdStopService:
        CVekLoginSrvMgr::Instance().StopLoginService();
        return 1;
      default:
        break;
    }
  }
  if (code == kCmdMarkPending) {
    // Set before the record goes out, so the flag already stands while the receiver handles the
    // command.
    CLoginSharedState::Get().MarkPending();
  } else if (code == kCmdRegister && VekFindWindow(kExpLoginMgrClass, nullptr) != 0) {
    OpenLoginPageDirectly();
    return 0;
  }
  CommandRequestRecord record{};
  record.size = sizeof record;
  record.data = static_cast<uint32_t>(data);
  record.value = value;
  record.command = code;
  if (text != nullptr) platform::CopyToArray(text, record.text, kLoginTextUnits);
  platform::CopyToArray(product_key, record.product_key, kLoginKeyUnits);
  SendRequest(kLoginReqCommand, &record, sizeof record);
  return 1;
}

int32_t CVekLoginMgr::HasAutoLogin(const char16_t* product_key) {
  if (IsEmpty(product_key)) return 0;
  std::lock_guard<std::mutex> hold(g_auto_login_lock);
  CVekLoginWrapper& wrapper = AutoLoginWrapper();
  CLoginSharedState& state = CLoginSharedState::Get();
  // The library counts as loaded when any wrapper of this process loaded it
  // (the login service's too): then the shared state is current.
  const bool loaded =
      wrapper.loaded() || platform::IsModuleLoaded(CVekLoginWrapper::LoginLibraryPath());
  // A loaded library is not enough, since the state may still be -1. Then the library is loaded
  // through this wrapper and the state read again; if it is still -1, the answer is 0.
  if (loaded && state.sign_in_state() != -1) return state.sign_in_state() > 0 ? 1 : 0;
  wrapper.LoadLoginLibrary();
  return state.sign_in_state() > 0 ? 1 : 0;
}

int32_t CVekLoginMgr::IsTrayRunning(const char16_t*) {
  return VekFindWindow(kTrayClass, nullptr) != 0 ? 1 : 0;
}

}  // namespace tolvid
