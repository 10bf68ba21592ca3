/*
 * Brings two inputs together on one window: request records that arrive as copy-data messages, and
 * account events of the login library. Requests go straight to the owner, whose return value
 * becomes the reply. Account events are posted to the window, so the owner hears of them on the
 * window's thread; without a window they are reported at once on the caller's thread. A successful
 * page result is looked up as an account, made current and signed in through the base wrapper.
 */
#include "login/vek_login_mgr_wnd.h"

#include <cstring>

#include "login/login_shared_state.h"

namespace tolvid {

CVekLoginMgrWnd::~CVekLoginMgrWnd() {
  const VekHwnd hwnd = hwnd_.exchange(0);
  if (hwnd != 0) VekDestroyWindow(hwnd);
}

VekHwnd CVekLoginMgrWnd::Create() {
  if (hwnd_.load() != 0) return hwnd_.load();
  const VekHwnd hwnd = VekCreateWindow(kClassName, u"", &CVekLoginMgrWnd::WndProc, this);
  hwnd_.store(hwnd);
  return hwnd;
}

void CVekLoginMgrWnd::Destroy() {
  // The exchange lets one caller take the handle, so two concurrent calls cannot both destroy it.
  // Windows lets only the creating thread destroy a window, hence the posted message when the
  // direct call fails.
  const VekHwnd hwnd = hwnd_.exchange(0);
  if (hwnd == 0) return;
  if (VekDestroyWindow(hwnd) == 0) VekPostMessage(hwnd, kMsgClose, 0, 0);
}

intptr_t CVekLoginMgrWnd::WndProc(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam,
                                  void* user) {
  if (msg == kMsgClose) {
    VekDestroyWindow(hwnd);
    return 0;
  }
  return static_cast<CVekLoginMgrWnd*>(user)->OnMessage(msg, wparam, lparam);
}

intptr_t CVekLoginMgrWnd::OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  ILoginCallback* owner = owner_.load();
  switch (msg) {
    case VEK_WM_CREATE:
      // On Windows a reply of -1 would abort the creation; 1 lets it go on.
      return 1;
    case VEK_WM_DESTROY:
      return 0;
    case VEK_WM_COPYDATA:
      if (lparam == 0) return 1;
      return OnCopyData(*reinterpret_cast<const VekCopyData*>(lparam));
    case kMsgLoginSucceeded:
      if (owner != nullptr)
        owner->OnLoginSucceeded(current_account(), static_cast<intptr_t>(wparam));
      return 0;
    case kMsgLoginFailed:
    case kMsgLoginFailedAlt:
      if (owner != nullptr) {
        // The value passes through int32_t to keep its sign: a wparam of 0xFFFFFFFF becomes -1,
        // not 4294967295.
        owner->OnLoginFailed(0, static_cast<intptr_t>(static_cast<int32_t>(wparam)), lparam,
                             lparam);
      }
      return msg == kMsgLoginFailed ? 0 : 1;
    default:
      return 0;
  }
}

intptr_t CVekLoginMgrWnd::OnCopyData(const VekCopyData& data) {
  ILoginCallback* owner = owner_.load();
  // Pointer and size are brought into step: if either is null or 0, the handlers get null and 0.
  const void* bytes = data.size != 0 ? data.data : nullptr;
  const uint32_t size = bytes != nullptr ? data.size : 0;
  switch (data.code) {
    case kLoginReqSignIn:
      return owner != nullptr ? owner->OnLoginRequest(bytes, size) : 1;
    case kLoginReqSignOut:
      return owner != nullptr ? owner->OnLogoutRequest(bytes, size) : 1;
    case kLoginReqState:
      return owner != nullptr ? owner->OnStateRequest(bytes, size) : 1;
    case kLoginReqCommand:
      return owner != nullptr ? owner->OnCommandRequest(bytes, size) : 1;
    case kLoginReqExpResult: {
      // A shorter record is read as far as it goes; the rest counts as 0.
      ExpLoginResultRecord record{};
      if (bytes != nullptr) std::memcpy(&record, bytes, std::min<size_t>(size, sizeof record));
      IVekAccountW* account = current_account();
      // The account is remembered only after a success with a current account; the owner is told
      // in either case.
      if (record.success > 0 && account != nullptr) {
        SaveLastAccount(account->GetType(), account->GetUserName());
      }
      if (owner != nullptr) owner->OnExpLoginResult(record.success > 0 ? 1 : 0, record.error_code);
      return 1;
    }
    case kLoginReqPageResult:
      // An exact size is required here, unlike the result record above.
      if (bytes != nullptr && size == sizeof(LoginPageResultRecord)) {
        LoginPageResultRecord record;
        std::memcpy(&record, bytes, sizeof record);
        OnPageResult(record);
      }
      return 1;
    default:
      return 1;
  }
}

void CVekLoginMgrWnd::OnPageResult(const LoginPageResultRecord& record) {
  ILoginCallback* owner = owner_.load();
  if (record.success == 0) {
    if (owner != nullptr) owner->OnLoginFailed(0, record.value, record.code, record.code);
    return;
  }
  // With the library loaded but no window yet, one is created on this thread, so that later
  // account events can be posted.
  if (LoadLoginLibrary() == 1 && hwnd_.load() == 0) Create();
  IVekLoginModuleW* module = this->module();
  if (module == nullptr) return;
  module->RefreshAccounts();
  module->Initialize();
  // The name comes from another process: cut at its array.
  char16_t name[129] = {};
  std::memcpy(name, record.account_name, sizeof record.account_name);
  IVekAccountW* account = module->FindAccount(name, record.account_type);
  if (account == nullptr) return;
  set_current_account(account);
  if (loaded()) SignInChosen();
}

int32_t CVekLoginMgrWnd::OnAccountEvent(IVekAccountW* account, intptr_t, intptr_t, int32_t event,
                                        intptr_t value, intptr_t sixth, intptr_t) {
  ILoginCallback* owner = owner_.load();
  const VekHwnd hwnd = hwnd_.load();
  if (event == kAccountEventSignedIn) {
    if (account == nullptr) return 0;
    // Account and shared state are set before the owner is told, and even without an owner: the
    // posted message carries only the value, and its handler reads current_account().
    set_current_account(account);
    CLoginSharedState::Get().set_sign_in_state(1);
    if (owner == nullptr) return 0;
    if (hwnd != 0) {
      VekPostMessage(hwnd, kMsgLoginSucceeded, static_cast<uintptr_t>(value), 0);
    } else {
      owner->OnLoginSucceeded(account, value);
    }
  } else if (event == kAccountEventRefused || event == kAccountEventFailed) {
    if (owner == nullptr) return 0;
    // The posted form carries less than the direct call: the owner gets 0 for the account, and the
    // event in place of `sixth`.
    if (hwnd != 0) {
      VekPostMessage(hwnd, kMsgLoginFailed, static_cast<uintptr_t>(value), event);
    } else {
      owner->OnLoginFailed(reinterpret_cast<intptr_t>(account), value, sixth, event);
    }
  }
  return 0;
}

}  // namespace tolvid
