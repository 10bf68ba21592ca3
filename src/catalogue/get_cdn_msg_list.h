// The message-list fetch: "message.js", added to the product's message
// store.
#pragma once

#include "catalogue/cdn_fetch_task.h"

namespace tolvid {

class CGetCDNMsgList : public CCDNFetchTask {
 public:
  int32_t GetType() override;
  // Reads the file, then reports done.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
