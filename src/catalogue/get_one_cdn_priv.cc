/*
 * The item id ties the steps together: PrepareStart stores it before the base class prepares the
 * start, GetUrl builds the address from it, and OnReply passes it to the reader.
 */
#include "catalogue/get_one_cdn_priv.h"

#include "catalogue/catalogue_readers.h"

namespace tolvid {

int32_t CGetOneCDNPriv::GetType() { return kTaskGetOneCDNPriv; }

void CGetOneCDNPriv::ResetItem() {}

int32_t CGetOneCDNPriv::PrepareStart(const char16_t* product_key, intptr_t param) {
  if (param != 0) set_item_id(static_cast<int32_t>(param));
  return CCDNFetchTask::PrepareStart(product_key, param);
}

void CGetOneCDNPriv::GetUrl(std::u16string* out) {
  *out = CatalogueItemUrl(product_key(), u"privilege.js_", item_id());
}

void CGetOneCDNPriv::OnReply(const Json::Value& root, uint32_t request_id) {
  if (ReadOnePrivReply(root, product_key(), item_id())) ReportDone(request_id);
}

}  // namespace tolvid
