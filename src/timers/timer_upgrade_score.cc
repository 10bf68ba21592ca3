/*
 * Compares two published levels and starts the upgrade flow once if the score level is behind.
 */
#include "timers/timer_upgrade_score.h"

#include "net/jx_task.h"
#include "support/share_data.h"
#include "timers/timer_work.h"

namespace tolvid {

int32_t CTimerUpgradeScore::OnTimer() {
  const std::u16string key = product_key();
  int32_t score_level = 0;
  int32_t level = 0;
  // Score level 3 with level 5 starts the flow; 5 with 5, a negative score level or a missing
  // property does not.
  if (key.empty() || !GetIntProperty(key, u"score_level", &score_level) ||
      !GetIntProperty(key, u"level", &level) || score_level < 0 || score_level >= level) {
    return 1;
  }
  StartTimerFlow(key, kTaskUpgradeScore, 0, FlowStart::kWithSetters);
  return 1;
}

}  // namespace tolvid
