// The version-file fetch: "ver.js", the editions of the task, privilege and
// message lists, into the product's version store.
#pragma once

#include "catalogue/cdn_fetch_task.h"

namespace tolvid {

class CGetCDNVer : public CCDNFetchTask {
 public:
  int32_t GetType() override;
  // Reads the file, then reports done.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
