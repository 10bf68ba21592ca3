// Reports a finished task (context keys 8 and 9).
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CSetUserTaskDone : public CHttpBaseTask {
 public:
  CSetUserTaskDone() : CHttpBaseTask(true, true) {}
  int32_t GetType() override;
  void GetMethodParams(std::u16string* out) override;
  // "&ext=" (key 9, when present) and "&taskid=" (key 8); false without
  // key 8.
  int32_t AddCallParams(std::u16string* params) override;
  // Adds the experience to the day's total and records the completion.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
