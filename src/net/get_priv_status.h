// The user's privilege states (ids in context key 6).
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CGetPrivStatus : public CHttpBaseTask {
 public:
  CGetPrivStatus() : CHttpBaseTask(true, true) {}
  int32_t GetType() override;
  void GetMethodParams(std::u16string* out) override;
  // "&pids=" from context key 6; false without it.
  int32_t AddCallParams(std::u16string* params) override;
  // Refills the daily privilege status store from the "data" array.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
