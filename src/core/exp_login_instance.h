// The part of a product's experience-login instance that the notification
// window, the timer work and Notify reach: the client requests it serves, its
// pre-broadcast handlers, its timer manager and its window's broadcast. The
// instance layer implements it and installs the lookup; this layer never
// sees the instance class.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/timer_handler.h"
#include "tolvid/records.h"

namespace tolvid {

// Every operation may be called from any thread. Once the instance has begun
// to stop, every operation refuses (0, or nothing) and touches nothing; the
// instance's Stop returns only after every call that entered has left.
class IExpLoginInstance {
 public:
  // Client requests 793, 795, 797, 799 and 801; 1 when started or not needed.
  virtual int32_t AddExp(int32_t task_id, int32_t amount, int32_t option) = 0;
  virtual int32_t GetPrivilege(int32_t privilege_id, int32_t first, int32_t second) = 0;
  virtual int32_t UsePrivilege(int32_t privilege_id, int32_t argument, int32_t reserved) = 0;
  virtual int32_t GetProfile(const char16_t* name) = 0;
  virtual int32_t SetProfile(const char16_t* name, const char16_t* value) = 0;
  // Client request 812: the user-score fetch; 1 when started.
  virtual int32_t RefreshScore() = 0;
  // Client request 8001: the login-experience flow's catalogue re-check; 1
  // when started.
  virtual int32_t RecheckCatalogue() = 0;

  // The handlers that run before a 791, 792 and 794 broadcast; 0 for no
  // record (OnAwardResult: always 1).
  virtual int32_t OnSignInResult(const SignInResultRecord* record) = 0;
  virtual int32_t OnSignOut(const SignOutRecord* record) = 0;
  virtual int32_t OnAwardResult(const AwardResultRecord* record) = 0;

  // Sends (code, record, size) to the product's client windows; 1 when sent,
  // 0 when the instance stops.
  virtual int32_t Broadcast(uint32_t code, const void* record, uint32_t size) = 0;

  // Registers timer work as CTimerHandlerMgr::AddHandler does; 1 when
  // registered. A handler that is not registered and would have been owned
  // (owned flag set, or id 0) is destroyed here.
  virtual int32_t AddTimerHandler(int32_t id, int32_t interval, CTimerHandler* handler) = 0;
  // 1 when the level-change work (timer id 7) is registered, else 0.
  virtual int32_t HasLevelChange() = 0;
  // One tick of the timer manager (the window's thread).
  virtual void TickTimers() = 0;
  // Posts the tick-now message to the window; 1 when posted.
  virtual int32_t PostTickNow() = 0;

 protected:
  ~IExpLoginInstance() = default;
};

// The registered instance of a product key, held for as long as the caller
// keeps the reference; null for an unknown, empty or stopping key.
class CExpLoginInstanceLookup {
 public:
  using Fn = std::shared_ptr<IExpLoginInstance> (*)(std::u16string_view product_key);

  // Installs (or with null removes) the instance layer's lookup; any thread.
  void Install(Fn fn) { fn_.store(fn); }

  std::shared_ptr<IExpLoginInstance> Find(std::u16string_view product_key) const {
    Fn fn = fn_.load();
    return fn == nullptr ? nullptr : fn(product_key);
  }

 private:
  std::atomic<Fn> fn_{nullptr};
};

// The process's lookup.
inline CExpLoginInstanceLookup& ExpLoginInstances() {
  static CExpLoginInstanceLookup lookup;
  return lookup;
}

}  // namespace tolvid
