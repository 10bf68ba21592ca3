// The timer manager of one product: member work registered under small ids
// with intervals in seconds, run by ticks of 10 seconds that the product's
// window delivers (its window timer and the tick-now message).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/timer_handler.h"
#include "platform/locks.h"

namespace tolvid {

// Registrations may come from any thread; ticks arrive on the window's
// thread. The manager's lock guards the registrations only and is a leaf of
// the library's lock order (see instance/vek_exp_login_proxy.h): a handler
// runs outside it, so a handler may register, remove or clear handlers of the
// same manager and may broadcast, and another thread may clear the manager
// meanwhile (the running handler is then destroyed once it returns).
class CTimerHandlerMgr : public CJXMutex {
 public:
  // Seconds the clock advances per tick.
  static constexpr int32_t kTickSeconds = 10;
  // The last automatic id handed out after Init and Clear; automatic ids run
  // from 1001 to kLastAutomaticId and then start again at 1001.
  static constexpr int32_t kAutomaticIdBase = 1000;
  static constexpr int32_t kLastAutomaticId = 268435454;

  CTimerHandlerMgr() = default;
  // Destroys the owned handlers still registered.
  ~CTimerHandlerMgr() override;

  // Stores the product key (when not null), resets the clock and the
  // automatic ids. Registrations are kept.
  void Init(const char16_t* product_key);

  // Registers `handler` under `id` with an interval in seconds, due when the
  // clock has advanced that far since registration. Id 0 takes the next
  // automatic id and makes the manager own the handler. Registering an id
  // again replaces the earlier registration (an owned handler it held is
  // destroyed). Returns 0 for a null handler, else 1.
  int32_t AddHandler(int32_t id, int32_t interval, CTimerHandler* handler);

  // Removes the delayed-award registration (id 9), destroying its handler
  // when owned.
  void RemoveDelayedAward();

  // 1 when the level-change handler (id 7) is registered, else 0.
  int32_t HasLevelChange();

  // Advances the clock by one tick and runs every due registration in
  // ascending id order. Window thread only.
  void Tick();

  // Runs the registration of `id`: a handler that finishes leaves (destroyed
  // when owned), one that stays is re-armed at the current clock. A handler
  // that is running already (on another thread, or further up the caller's
  // stack) is not entered again. 1 when the id was registered, else 0.
  int32_t Fire(int32_t id);

  // Clock to 0, every owned handler destroyed, all registrations forgotten,
  // automatic ids restarted.
  void Clear();

  // The clock in seconds.
  int32_t clock() const { return clock_.load(); }

  // The registered ids, ascending.
  std::vector<int32_t> RegisteredIds();

 private:
  struct Registration {
    int32_t clock = 0;
    int32_t interval = 0;
    CTimerHandler* handler = nullptr;
  };

  // A handler whose OnTimer runs now (on some thread), and whether its
  // registration was dropped meanwhile.
  struct Running {
    CTimerHandler* handler;
    bool dropped;
  };

  int32_t NextId();
  // Takes a handler that leaves the manager: an owned one goes to `doomed`
  // (destroyed by the caller once the lock is released); one that is running
  // right now is marked and destroyed by its Fire once OnTimer returns.
  void Dispose(CTimerHandler* handler, std::vector<CTimerHandler*>* doomed);
  static void Destroy(const std::vector<CTimerHandler*>& doomed);

  std::atomic<int32_t> clock_{0};
  std::map<int32_t, Registration> registrations_;
  int32_t next_id_ = kAutomaticIdBase;
  std::u16string product_key_;
  std::vector<Running*> running_;
};

}  // namespace tolvid
