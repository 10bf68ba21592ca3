// The user's profile items, into the product's profile list store.
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CGetProfileData : public CHttpBaseTask {
 public:
  CGetProfileData() : CHttpBaseTask(true, true) {}
  int32_t GetType() override;
  void GetMethodParams(std::u16string* out) override;
  // Refills the profile list store from the members of "data".
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
