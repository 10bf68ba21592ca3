// The one-shot work after a level change: re-evaluate the privilege
// conditions, republish the messages and start the score upgrade.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/timer_handler.h"

namespace tolvid {

class CTimerLevelChange : public CTimerHandler {
 public:
  CTimerLevelChange() { set_owned(true); }
  // Runs once for the product key the manager set; always finished (1).
  int32_t OnTimer() override;
};

// Registers a CTimerLevelChange (timer id 7, 10 seconds) on the timer
// manager of the key's instance, unless one is registered already or the
// instance does not exist.
void ScheduleLevelChange(std::u16string_view product_key);

}  // namespace tolvid
