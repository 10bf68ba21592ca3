// The login service: the one place of the user's session that drives the
// login library for every suite program. It runs in the process that started
// it (login-manager command 727 for "tolv"), on the thread that created its
// window; request records reach it through the window, and it tells the
// suite's account windows of every change with an account notice (4001).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "login/login_callback.h"
#include "login/login_records.h"
#include "login/vek_login_mgr_wnd.h"

namespace tolvid {

class CVekLoginSrvMgr : public ILoginCallback {
 public:
  // The suite's tray account window and the experience-login manager program.
  static constexpr char16_t kTrayClass[] = u"JxVekTrayTolvId";
  static constexpr char16_t kExpLoginMgrClass[] = u"JxVekExpLoginMgr";
  // How long a notice send waits for each window.
  static constexpr uint32_t kSendTimeoutMs = 1000;

  // The process's service, created on first use and never destroyed (the
  // login library's thread may report to it until the process ends).
  static CVekLoginSrvMgr& Instance();

  CVekLoginSrvMgr() = default;
  CVekLoginSrvMgr(const CVekLoginSrvMgr&) = delete;
  CVekLoginSrvMgr& operator=(const CVekLoginSrvMgr&) = delete;
  ~CVekLoginSrvMgr() override = default;

  // Starts the service on the calling thread (which must pump messages): 1
  // when it runs, 0 when it did not start (also after a stop: the library
  // stays loaded and is not set up twice).
  int32_t StartLoginService();
  // Destroys the window and marks the service stopped.
  void StopLoginService();

  int32_t OnLoginSucceeded(IVekAccountW* account, intptr_t data) override;
  int32_t OnLoginFailed(intptr_t reserved, intptr_t value, intptr_t reserved2,
                        intptr_t second_value) override;
  int32_t OnExpLoginResult(int32_t success, int32_t error_code) override;
  int32_t OnLoginRequest(const void* record, uint32_t size) override;
  int32_t OnLogoutRequest(const void* record, uint32_t size) override;
  int32_t OnStateRequest(const void* record, uint32_t size) override;
  int32_t OnCommandRequest(const void* record, uint32_t size) override;

  // Fills the account fields of a notice from an account (its detailed
  // interface); texts longer than their arrays are cut, always NUL-ended.
  // A null account, or one without a detailed interface, leaves the notice.
  static void FillNotice(AccountNoticeRecord* notice, IVekAccountW* account);
  // Sends the notice to the first window of every listed and registered
  // class, then updates the pending and fast-dialog flags by its kind.
  void BroadcastNotice(const AccountNoticeRecord& notice);
  // A zeroed notice of a kind, filled from the current account.
  AccountNoticeRecord MakeNotice(int32_t kind);

  // The pieces of a "|"-separated text: every piece before a "|" (also an
  // empty one) and the piece after the last "|" when it is not empty.
  static std::vector<std::u16string> SplitPieces(std::u16string_view text);

  bool started() const { return started_.load() != 0; }
  CVekLoginMgrWnd& window() { return window_; }
  std::vector<std::u16string> ClassList() const;
  std::vector<std::u16string> RegisteredClasses() const;

 private:
  int32_t SendAccountToTray(IVekAccountW* account);
  int32_t RunUserCentre(const CommandRequestRecord& record);
  int32_t CredentialSignIn(const CommandRequestRecord& record);
  int32_t LoginDialog(const LoginRequestRecord& record);
  void BroadcastKind(int32_t kind, int32_t number = 0);

  std::atomic<int32_t> started_{0};
  std::atomic<int32_t> signed_in_{0};
  CVekLoginMgrWnd window_;
  // Guards the two class collections; never held while a window is sent to.
  mutable std::mutex classes_lock_;
  std::vector<std::u16string> class_list_;
  std::set<std::u16string> registered_classes_;
};

}  // namespace tolvid
