// The process-wide day roll-over handler: the operation the service replies
// use to set its day clock from the service time.
#pragma once

#include <cstdint>

#include "core/timer_handler.h"
#include "stores/store_lookup.h"

namespace tolvid {

class CTimerPassDay : public CTimerHandler {
 public:
  // Takes the service time `t` (seconds since 1970): the day clock becomes
  // the seconds from the preceding local midnight to t.
  virtual void SetServiceTime(int32_t t) = 0;
};

// The process-wide handler, as the timer handlers provide it (created on
// first use by the provider).
inline CProcessObjectLookup<CTimerPassDay>& TimerPassDayHandler() {
  static CProcessObjectLookup<CTimerPassDay> lookup;
  return lookup;
}

}  // namespace tolvid
