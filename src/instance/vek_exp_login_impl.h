// The experience-login instance of one product key: owns the product's
// notification window and timer manager, signs the product's user in and out,
// and turns member operations into flows started through the task manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/exp_login_instance.h"
#include "core/notify_wnd.h"
#include "core/timer_handler_mgr.h"
#include "instance/call_gate.h"
#include "platform/named_objects.h"
#include "tolvid/records.h"

namespace tolvid {

// Host calls arrive on any thread; the window's messages, and so the timer
// work and client requests, on the thread that called Start; the sign-in and
// award handlers on the thread that delivers the flows' outcomes. Every
// operation enters through the instance's call gate; Stop shuts it, so once
// Stop has begun every operation refuses, and Stop returns only after every
// thread inside has left. The registry holds the instance by shared
// ownership and so does every lookup, so it outlives every call into it.
class CVekExpLoginImpl final : public IExpLoginInstance,
                               public std::enable_shared_from_this<CVekExpLoginImpl> {
 public:
  // Name of the event that exists while the product's user is signed in
  // ("%s": the product key).
  static constexpr char16_t kSignInEventFormat[] =
      u"{51799B20-2102-4b13-BA0F-681BA45B8FCA}_exp_login_%s";
  // SetValue codes.
  static constexpr int32_t kValueDataFolder = 100;
  static constexpr int32_t kValueTaskSwitch = 500001;
  static constexpr int32_t kValuePrivSwitch = 400001;
  static constexpr int32_t kValuePrivGranted = 400002;

  // An instance of `product_key`, not started.
  explicit CVekExpLoginImpl(std::u16string product_key);
  CVekExpLoginImpl(const CVekExpLoginImpl&) = delete;
  CVekExpLoginImpl& operator=(const CVekExpLoginImpl&) = delete;
  virtual ~CVekExpLoginImpl();

  // Counts this instance as a user of the process-wide objects (loading the
  // property store and the network module and creating the task manager
  // when needed), creates the window, publishes it. 1 when started; 0 when
  // reserved is not 0, the key is null or empty, already started, or a step
  // failed.
  virtual int32_t Start(const char16_t* product_key, int32_t reserved);
  // Shuts the call gate and waits for the threads inside; then, when
  // started, destroys the window, clears the timers and uncounts the
  // instance: when it was the last started instance of the process, the
  // network module is shut down, the task manager and every task deleted
  // and the property store released; otherwise they stay for the others.
  // Final: a stopped instance refuses every later call.
  virtual void Stop();
  // Host values (codes kValue*); see IVekExpLogin::SetValue.
  virtual int32_t SetValue(int32_t code, intptr_t value, int32_t id);
  // Always 0.
  virtual int32_t GetValue(int32_t code, void* data);
  // Stores the account and starts the login-experience flow; 1 when started
  // or already signed in, 0 when not started, signing in, or no flow.
  virtual int32_t SignIn(const UserAccountRecord& record, int32_t reserved);
  // Signs out; broadcasts 792 unless reason is kQuietMarker.
  virtual void SignOut(int32_t reason);
  // Awards experience for a task; 1 when the request started or is not needed.
  int32_t AddExp(int32_t task_id, int32_t amount, int32_t option) override;
  // Fetches a privilege; 1 when already obtained or the request started.
  int32_t GetPrivilege(int32_t privilege_id, int32_t first, int32_t second) override;
  // Uses an obtained privilege; 1 when the request started.
  int32_t UsePrivilege(int32_t privilege_id, int32_t argument, int32_t reserved) override;
  // Reads a profile item; 1 when the request started.
  int32_t GetProfile(const char16_t* name) override;
  // Writes a profile item; 1 when the request started.
  int32_t SetProfile(const char16_t* name, const char16_t* value) override;
  // Member actions 100, 200, 201; see IVekExpLogin::DoAction.
  virtual int32_t DoAction(int32_t code, int32_t reserved, int32_t first, int32_t second);

  // Completes (or undoes) the sign-in from the 791 record; 0 for no record.
  int32_t OnSignInResult(const SignInResultRecord* record) override;
  // Ends the signed-in state from the 792 record; 0 for no record.
  int32_t OnSignOut(const SignOutRecord* record) override;
  // Turns a completed pending award into its delayed reply; always 1.
  int32_t OnAwardResult(const AwardResultRecord* record) override;

  // What the window, the timer work and Notify use (IExpLoginInstance).
  int32_t Broadcast(uint32_t code, const void* record, uint32_t size) override;
  int32_t AddTimerHandler(int32_t id, int32_t interval, CTimerHandler* handler) override;
  int32_t HasLevelChange() override;
  void TickTimers() override;
  int32_t PostTickNow() override;
  int32_t RefreshScore() override;
  int32_t RecheckCatalogue() override;

  CNotifyWnd& window() { return window_; }
  CTimerHandlerMgr& timer_manager() { return timer_mgr_; }
  const std::u16string& product_key() const { return product_key_; }
  bool started() const { return started_.load() == 2; }
  bool signed_in() const;
  // True once Stop has begun.
  bool stopping() const { return gate_.shut(); }

 private:
  int32_t AddExpRollover(int32_t amount, int32_t option);
  void ResetTrackHandler();
  void TakePendingAward();
  void ApplyNicknameOverride(const std::u16string& account_id);
  void NotifyLoginManager(bool success, int32_t error_code);
  void CloseSignInEvent(bool set_status);
  int32_t StartFlow(int32_t type, intptr_t param);

  // Every operation's entry; shut by Stop.
  CCallGate gate_;
  // 0 not started, 1 starting, 2 started.
  std::atomic<int32_t> started_{0};
  std::atomic<int32_t> signing_in_{0};
  // Guards the sign-in event and the pending award, which host calls, window
  // requests and flow outcomes touch from different threads; a leaf lock.
  mutable std::mutex state_lock_;
  std::unique_ptr<platform::NamedEvent> sign_in_event_;
  CNotifyWnd window_;
  std::u16string product_key_;
  CTimerHandlerMgr timer_mgr_;
  int32_t pending_task_ = 0;
  int32_t pending_reply_code_ = 0;
  VekHwnd pending_reply_window_ = 0;
};

}  // namespace tolvid
