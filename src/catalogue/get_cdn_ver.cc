/*
 * ReadVersionReply reads the reply for the product key; ReportDone follows only when it returns
 * true.
 */
#include "catalogue/get_cdn_ver.h"

#include "catalogue/catalogue_readers.h"

namespace tolvid {

int32_t CGetCDNVer::GetType() { return kTaskGetCDNVer; }

void CGetCDNVer::OnReply(const Json::Value& root, uint32_t request_id) {
  if (ReadVersionReply(root, product_key())) ReportDone(request_id);
}

}  // namespace tolvid
