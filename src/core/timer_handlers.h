// How the instance and its window make the member work they register on a
// product's timer manager: through a factory that the timer-work subsystem
// installs. While none is installed (or it cannot make a handler) the maker
// gives null, a null handler is never registered, and the work is skipped.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/timer_handler.h"
#include "stores/store_lookup.h"
#include "tolvid/records.h"

namespace tolvid {

// Each operation returns a new handler that the caller owns, or null.
class CTimerHandlerFactory {
 public:
  // Awards experience: task id 0 is a direct award of `amount` announced
  // with an 815 of `kind`; ids above 1000 are task awards (amount 0: the
  // catalogue's value), with a tip when `tip` is set.
  virtual CTimerHandler* NewAddExp(int32_t task_id, int32_t amount, int32_t kind, bool tip) = 0;
  // A CTimerAddExp filled from the text of an 814 request; null when the
  // text is refused.
  virtual CTimerHandler* NewAddExpFromText(std::u16string_view text) = 0;
  // Awards `task_id` after a sign-in and answers `reply_window` with
  // `reply_code` (result 0: pending or succeeded, -1: failed).
  virtual CTimerHandler* NewDelayAddExp(int32_t task_id, int32_t reply_code, uint32_t reply_window,
                                        int32_t result) = 0;
  // Announces a privilege granted locally (796).
  virtual CTimerHandler* NewLocalGetPriv(int32_t privilege_id) = 0;
  // Forwards a copy of an 816 record to the product's clients.
  virtual CTimerHandler* NewMsgBridge(const MessageBridgeRecord& record) = 0;
  // Starts the VIP information fetch.
  virtual CTimerHandler* NewVipZuan() = 0;
  // Starts the score upgrade when the score level is below the level.
  virtual CTimerHandler* NewUpgradeScore() = 0;

 protected:
  ~CTimerHandlerFactory() = default;
};

// The installed factory (process-wide).
inline CProcessObjectLookup<CTimerHandlerFactory>& TimerHandlerFactory() {
  static CProcessObjectLookup<CTimerHandlerFactory> lookup;
  return lookup;
}

}  // namespace tolvid
