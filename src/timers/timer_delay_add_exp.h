// Awards a task that another process asked for before the user signed in,
// and answers that process's window with the award's state.
#pragma once

#include <cstdint>
#include <string>

#include "core/timer_handler.h"

namespace tolvid {

class CTimerDelayAddExp : public CTimerHandler {
 public:
  static constexpr int32_t kTimerId = 9;
  static constexpr int32_t kIntervalSeconds = 10;
  // How long the reply window is given to take the state reply.
  static constexpr uint32_t kReplyTimeoutMs = 1000;

  // result: 0 award pending or succeeded, -1 failed.
  CTimerDelayAddExp(int32_t task_id, int32_t reply_code, uint32_t reply_window, int32_t result);

  // Failed: the state reply. Pending: the state reply when the task is done
  // today, else the award flow (whose result registers the reply). Always
  // finishes.
  int32_t OnTimer() override;

  // "state:1|zid:%s|time:%u|ret:%d|username:%s|nink:%s" for the product's
  // user; empty when there is no user record, or when a pending award's
  // task has no completion published yet.
  std::u16string StateReplyText(const std::u16string& key) const;

 private:
  void SendStateReply(const std::u16string& key) const;

  int32_t task_id_;
  int32_t result_;
  int32_t reply_code_;
  uint32_t reply_window_;
};

}  // namespace tolvid
