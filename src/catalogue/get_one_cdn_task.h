// The single-task fetch: "task.js_<id>.js" of the item id, adding the task
// to the product's task catalogue when it is new.
#pragma once

#include "catalogue/cdn_fetch_task.h"

namespace tolvid {

class CGetOneCDNTask : public CCDNFetchTask {
 public:
  int32_t GetType() override;
  // A non-zero start argument is the item id to fetch; 0 keeps the
  // item id of the last start.
  int32_t PrepareStart(const char16_t* product_key, intptr_t param) override;
  // The file of the item id on the primary static-content host, for both
  // attempts.
  void GetUrl(std::u16string* out) override;
  // Reads the file; reports done unless the reader says otherwise.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
