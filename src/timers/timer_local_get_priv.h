// Announces a privilege that the host granted locally (796).
#pragma once

#include <cstdint>

#include "core/timer_handler.h"

namespace tolvid {

class CTimerLocalGetPriv : public CTimerHandler {
 public:
  static constexpr int32_t kTimerId = 11;
  static constexpr int32_t kIntervalSeconds = 5;

  explicit CTimerLocalGetPriv(int32_t privilege_id) : privilege_id_(privilege_id) {}

  // Broadcasts 796 (success) for privilege ids from 1000 on. Finishes.
  int32_t OnTimer() override;

  int32_t privilege_id() const { return privilege_id_; }

 private:
  int32_t privilege_id_;
};

}  // namespace tolvid
