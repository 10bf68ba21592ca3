// Starts the VIP information fetch once, right after a sign-in.
#pragma once

#include <cstdint>

#include "core/timer_handler.h"

namespace tolvid {

class CTimerVipZuan : public CTimerHandler {
 public:
  static constexpr int32_t kTimerId = 10;

  // Starts the VIP fetch (its reply announces a change with 815 kind 6).
  // Finishes.
  int32_t OnTimer() override;
};

}  // namespace tolvid
