// The user's experience: "login_exp" and the service time.
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CGetUserExp : public CHttpBaseTask {
 public:
  CGetUserExp() : CHttpBaseTask(true, true) {}
  int32_t GetType() override;
  void GetMethodParams(std::u16string* out) override;
  // "login_exp" from data.exp; the service time from the root's "time".
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
