/*
 * Hands the reply and product key to ReadLevelListReply and reports done only when that returns
 * true.
 */
#include "catalogue/get_cdn_level_list.h"

#include "catalogue/catalogue_readers.h"

namespace tolvid {

int32_t CGetCDNLevelList::GetType() { return kTaskGetCDNLevelList; }

void CGetCDNLevelList::OnReply(const Json::Value& root, uint32_t request_id) {
  if (ReadLevelListReply(root, product_key())) ReportDone(request_id);
}

}  // namespace tolvid
