// The single-privilege fetch: "privilege.js_<id>.js" of the item id, adding
// the privilege to the product's privilege catalogue when it is new; item ids
// below 1000 get no report.
#pragma once

#include "catalogue/cdn_fetch_task.h"

namespace tolvid {

class CGetOneCDNPriv : public CCDNFetchTask {
 public:
  int32_t GetType() override;
  // Keeps the item id: the single-privilege fetch is not reset.
  void ResetItem() override;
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
