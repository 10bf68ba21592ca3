/*
 * Passes the reply to ReadPrivListReply with the product key; the request is reported done only on
 * true.
 */
#include "catalogue/get_cdn_priv_list.h"

#include "catalogue/catalogue_readers.h"

namespace tolvid {

int32_t CGetCDNPrivList::GetType() { return kTaskGetCDNPrivList; }

void CGetCDNPrivList::OnReply(const Json::Value& root, uint32_t request_id) {
  if (ReadPrivListReply(root, product_key())) ReportDone(request_id);
}

}  // namespace tolvid
