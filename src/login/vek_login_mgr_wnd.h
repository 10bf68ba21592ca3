// The login service's hidden window (class "JxVekLoginMgrWnd", no title, no
// parent): it receives the login manager's request records and the sign-in
// page result, and turns the login library's account events into messages
// to itself, so the service's work runs on the window's thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "login/login_callback.h"
#include "login/login_records.h"
#include "login/vek_login_wrapper.h"
#include "tolvid/platform.h"

namespace tolvid {

class CVekLoginMgrWnd : public CVekLoginWrapper {
 public:
  static constexpr char16_t kClassName[] = u"JxVekLoginMgrWnd";
  // Posted on a successful sign-in (wparam: the event value).
  static constexpr uint32_t kMsgLoginSucceeded = VEK_WM_USER + 100;  // 1124
  // Posted on a failed sign-in (wparam: the event value, lparam: the event).
  static constexpr uint32_t kMsgLoginFailed = VEK_WM_USER + 101;  // 1125
  // Sent by other components of the suite; handled as kMsgLoginFailed.
  static constexpr uint32_t kMsgLoginFailedAlt = 728384;
  // Posted to close the window from another thread.
  static constexpr uint32_t kMsgClose = VEK_WM_USER + 102;

  CVekLoginMgrWnd() = default;
  // Destroys the window when it still exists on this thread.
  ~CVekLoginMgrWnd() override;

  // Creates the window on the calling thread, which must pump its messages;
  // the handle, or 0 on failure.
  VekHwnd Create();
  // Destroys the window; from another thread it is closed by its own thread.
  void Destroy();
  VekHwnd hwnd() const { return hwnd_.load(); }

  void set_owner(ILoginCallback* owner) { owner_.store(owner); }
  ILoginCallback* owner() const { return owner_.load(); }

  // The library's account events (its thread): event 1 makes the account
  // current and posts kMsgLoginSucceeded, events 2 and 3 post
  // kMsgLoginFailed. Returns 0.
  int32_t OnAccountEvent(IVekAccountW* account, intptr_t second, intptr_t third, int32_t event,
                         intptr_t value, intptr_t sixth, intptr_t seventh) override;

  // The window's message handling (the window's thread).
  intptr_t OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);
  // A WM_COPYDATA request; its reply.
  intptr_t OnCopyData(const VekCopyData& data);

 private:
  static intptr_t WndProc(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam,
                          void* user);
  void OnPageResult(const LoginPageResultRecord& record);

  std::atomic<VekHwnd> hwnd_{0};
  std::atomic<ILoginCallback*> owner_{nullptr};
};

}  // namespace tolvid
