// The level-table fetch: "level.js", added to the product's level store,
// which is then saved.
#pragma once

#include "catalogue/cdn_fetch_task.h"

namespace tolvid {

class CGetCDNLevelList : public CCDNFetchTask {
 public:
  int32_t GetType() override;
  // Reads the file, then reports done.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
