// Forwards an 816 record between processes through the product's window, or
// marks a privilege used for a record of kind 727.
#pragma once

#include <cstdint>

#include "core/timer_handler.h"
#include "tolvid/records.h"

namespace tolvid {

class CTimerMsgBridge : public CTimerHandler {
 public:
  // Kinds above this are forwarded to the clients.
  static constexpr int32_t kForwardAbove = 1000;
  // The kind that marks the privilege in the record's fourth field used.
  static constexpr int32_t kKindPrivilegeUsed = 727;

  explicit CTimerMsgBridge(const MessageBridgeRecord& record) : record_(record) {}

  // Forwards or marks as the record's kind says. Finishes.
  int32_t OnTimer() override;

  const MessageBridgeRecord& record() const { return record_; }

 private:
  MessageBridgeRecord record_;
};

}  // namespace tolvid
