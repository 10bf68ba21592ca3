/*
 * PrepareStart stores a non-zero argument as item id, then defers to the base class; GetUrl and
 * OnReply both use that id, so they depend on the last one set.
 */
#include "catalogue/get_one_cdn_task.h"

#include "catalogue/catalogue_readers.h"

namespace tolvid {

int32_t CGetOneCDNTask::GetType() { return kTaskGetOneCDNTask; }

int32_t CGetOneCDNTask::PrepareStart(const char16_t* product_key, intptr_t param) {
  if (param != 0) set_item_id(static_cast<int32_t>(param));
  return CCDNFetchTask::PrepareStart(product_key, param);
}

void CGetOneCDNTask::GetUrl(std::u16string* out) {
  *out = CatalogueItemUrl(product_key(), u"task.js_", item_id());
}

void CGetOneCDNTask::OnReply(const Json::Value& root, uint32_t request_id) {
  if (ReadOneTaskReply(root, product_key(), item_id())) ReportDone(request_id);
}

}  // namespace tolvid
