// Shows the tips of tasks done and marked for a tip, once each: an 804 per
// task, and the profile item that records the tip as shown.
#pragma once

#include <cstdint>

#include "core/timer_handler.h"

namespace tolvid {

class CTimerProfileTip : public CTimerHandler {
 public:
  static constexpr int32_t kTimerId = 5;
  static constexpr int32_t kIntervalSeconds = 15;
  // The value of "task_%d_tip" once the tip was shown.
  static constexpr int32_t kTipShown = 2;

  // One 804 and one profile write per task to tip. Finishes.
  int32_t OnTimer() override;

 private:
  // Kept with the handler's layout; not read.
  [[maybe_unused]] int32_t reserved_ = 0;
};

}  // namespace tolvid
