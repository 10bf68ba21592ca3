// Stores the user's profile text (context key 15).
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CSetProfileData : public CHttpBaseTask {
 public:
  CSetProfileData() : CHttpBaseTask(true, true) {}
  int32_t GetType() override;
  void GetMethodParams(std::u16string* out) override;
  // "&profile=" with the text of context key 15; false without it.
  int32_t AddCallParams(std::u16string* params) override;
};

}  // namespace tolvid
