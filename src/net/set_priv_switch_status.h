// Switches a privilege's use state (context keys 4 and 5).
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CSetPrivSwitchStatus : public CHttpBaseTask {
 public:
  CSetPrivSwitchStatus() : CHttpBaseTask(true, true) {}
  int32_t GetType() override;
  void GetMethodParams(std::u16string* out) override;
  // "&pid=" and "&state=" from context keys 4 and 5; false unless both
  // are non-empty.
  int32_t AddCallParams(std::u16string* params) override;
  // Sets the use state in the daily privilege status store.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
