// The process-wide online-time track handler: the operations the track
// replies use.
#pragma once

#include <cstdint>
#include <string>

#include "core/timer_handler.h"
#include "stores/store_lookup.h"

namespace tolvid {

class CTimerTrack : public CTimerHandler {
 public:
  // Sets the track state (0 to 4) reported by the service.
  virtual void SetState(int32_t state) = 0;
  // Stores the track token for the next report.
  virtual void SetToken(const std::u16string& token) = 0;
  // Elapsed time, state, waiting and online-task flags to 0; base to 90
  // seconds (at sign-in and sign-out).
  virtual void Reset() = 0;
};

// The process-wide handler, as the timer handlers provide it (created on
// first use by the provider).
inline CProcessObjectLookup<CTimerTrack>& TimerTrackHandler() {
  static CProcessObjectLookup<CTimerTrack> lookup;
  return lookup;
}

}  // namespace tolvid
