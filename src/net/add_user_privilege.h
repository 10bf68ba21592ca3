// Obtains a privilege (context key 4) for the user.
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CAddUserPrivilege : public CHttpBaseTask {
 public:
  CAddUserPrivilege() : CHttpBaseTask(true, true) {}
  int32_t GetType() override;
  void GetMethodParams(std::u16string* out) override;
  // "&pid=" from context key 4; false without it.
  int32_t AddCallParams(std::u16string* params) override;
  // Marks the privilege obtained in the daily privilege status store.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
