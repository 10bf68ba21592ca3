// The task-list fetch: "task-<edition>.js" of the active task edition,
// replacing the product's task catalogue.
#pragma once

#include "catalogue/cdn_fetch_task.h"

namespace tolvid {

class CGetCDNTaskList : public CCDNFetchTask {
 public:
  int32_t GetType() override;
  // Reads the file, then reports done.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
