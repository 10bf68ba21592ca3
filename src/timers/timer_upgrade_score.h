// Starts the score upgrade when the user's score level trails the level.
#pragma once

#include <cstdint>

#include "core/timer_handler.h"

namespace tolvid {

class CTimerUpgradeScore : public CTimerHandler {
 public:
  static constexpr int32_t kIntervalSeconds = 30;

  // Starts the upgrade when 0 <= "score_level" < "level" (both present).
  // Finishes.
  int32_t OnTimer() override;
};

}  // namespace tolvid
