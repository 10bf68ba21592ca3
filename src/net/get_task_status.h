// The user's task states (ids in context key 10).
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CGetTaskStatus : public CHttpBaseTask {
 public:
  CGetTaskStatus() : CHttpBaseTask(true, true) {}
  int32_t GetType() override;
  void GetMethodParams(std::u16string* out) override;
  // "&taskids=" from context key 10; false without it.
  int32_t AddCallParams(std::u16string* params) override;
  // Refills the daily task status store from the "data" array.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
