// Makers of the member work that the instance and its window register on a
// product's timer manager, and the two process-wide handlers (online-time
// track and day change) that service replies update.
//
// Each maker returns a new handler that the caller owns, or null when the
// handler cannot be made; a null handler is never registered, so the work it
// stands for is skipped (as when a store cannot be obtained). The handler
// classes themselves live beside this header, one file pair per class.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/timer_handler.h"
#include "tolvid/records.h"

namespace tolvid {

// Awards experience: task id 0 is a direct award of `amount` announced with
// an 815 of `kind`; ids above 1000 are task awards (amount 0: the catalogue's
// value), with a tip when `tip` is set.
CTimerHandler* NewTimerAddExp(int32_t task_id, int32_t amount, int32_t kind, bool tip);

// A CTimerAddExp filled from the text of an 814 request; null when the text
// is refused.
CTimerHandler* NewTimerAddExpFromText(std::u16string_view text);

// Awards task `task_id` after a sign-in and answers `reply_window` with
// `reply_code` (result 0: pending or succeeded, -1: failed).
CTimerHandler* NewTimerDelayAddExp(int32_t task_id, int32_t reply_code, uint32_t reply_window,
                                   int32_t result);

// Announces a privilege granted locally (796).
CTimerHandler* NewTimerLocalGetPriv(int32_t privilege_id);

// Forwards a copy of an 816 record to the product's clients.
CTimerHandler* NewTimerMsgBridge(const MessageBridgeRecord& record);

// Starts the VIP information fetch.
CTimerHandler* NewTimerVipZuan();

// Starts the score upgrade when the score level is below the level.
CTimerHandler* NewTimerUpgradeScore();

// The process-wide online-time track handler (registered not owned).
class CTimerTrack : public CTimerHandler {
 public:
  // Counters and state to 0, base seconds to 90.
  virtual void Reset() = 0;
  // Sets the track state from a track reply.
  virtual void SetState(int32_t state) = 0;
  // Stores the track token of a track reply.
  virtual void SetToken(const std::u16string& token) = 0;
};

// The process-wide day-change handler (registered not owned).
class CTimerPassDay : public CTimerHandler {
 public:
  // Aligns the day clock with a service time in seconds.
  virtual void SetServiceTime(int32_t service_time) = 0;
};

// The process-wide track handler, created on first use; null when it cannot
// be made. Never destroyed.
CTimerTrack* GetTimerTrack();

// The process-wide day-change handler, created on first use; null when it
// cannot be made. Never destroyed.
CTimerPassDay* GetTimerPassDay();

}  // namespace tolvid
