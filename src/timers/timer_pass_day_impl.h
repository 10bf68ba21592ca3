// The run of the process-wide day roll-over handler: advances the day clock
// and, past the service's midnight, starts the new day.
#pragma once

#include <cstdint>

#include "core/timer_pass_day.h"

namespace tolvid {

class CTimerPassDayImpl : public CTimerPassDay {
 public:
  static constexpr int32_t kTimerId = 2;
  // The new day's track starts with a head start below this many seconds.
  static constexpr uint32_t kHeadStartBound = 1590;

  // Stays registered: the first run in the process seeds the pseudo-random
  // generator; a run past midnight resets the day's task counts, republishes
  // the privileges, restarts the track and broadcasts 815 kind 4.
  int32_t OnTimer() override;

  // The process's handler, created on first use and never destroyed.
  static CTimerPassDayImpl* Get();

 private:
  void RollOver(const std::u16string& key);
};

}  // namespace tolvid
