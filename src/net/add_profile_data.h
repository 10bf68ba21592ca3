// Creates the user's profile.
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CAddProfileData : public CHttpBaseTask {
 public:
  CAddProfileData() : CHttpBaseTask(true, true) {}
  int32_t GetType() override;
  void GetMethodParams(std::u16string* out) override;
};

}  // namespace tolvid
