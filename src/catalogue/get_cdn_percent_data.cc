/*
 * ReadPercentReply handles the reply under the product key, and its result decides whether
 * ReportDone is called.
 */
#include "catalogue/get_cdn_percent_data.h"

#include "catalogue/catalogue_readers.h"

namespace tolvid {

int32_t CGetCDNPercentData::GetType() { return kTaskGetCDNPercentData; }

void CGetCDNPercentData::OnReply(const Json::Value& root, uint32_t request_id) {
  if (ReadPercentReply(root, product_key())) ReportDone(request_id);
}

}  // namespace tolvid
