// The catalogue version check: the editions of the task, privilege and
// message lists, into the product's version store.
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CHttpGetVer : public CHttpBaseTask {
 public:
  CHttpGetVer() : CHttpBaseTask(true, true) {}
  int32_t GetType() override;
  void GetMethodParams(std::u16string* out) override;
  // "&force=1" or "&force=0" by the process-wide force flag; false
  // without a context.
  int32_t AddCallParams(std::u16string* params) override;
  // Replaces the version store's record by data's three editions.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid

namespace tolvid {

// The process-wide force flag of the version check (set by the sign-in flow
// just before it starts the call); any thread.
void SetVersionForceFlag(bool force);
bool VersionForceFlag();

}  // namespace tolvid
