// The privilege-list fetch: "privilege-<edition>.js" of the active privilege
// edition, added to the product's privilege catalogue.
#pragma once

#include "catalogue/cdn_fetch_task.h"

namespace tolvid {

class CGetCDNPrivList : public CCDNFetchTask {
 public:
  int32_t GetType() override;
  // Reads the file, then reports done.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
