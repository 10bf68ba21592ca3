/*
 * Lets ReadMsgListReply take in the reply for the product key; a false result suppresses
 * ReportDone.
 */
#include "catalogue/get_cdn_msg_list.h"

#include "catalogue/catalogue_readers.h"

namespace tolvid {

int32_t CGetCDNMsgList::GetType() { return kTaskGetCDNMsgList; }

void CGetCDNMsgList::OnReply(const Json::Value& root, uint32_t request_id) {
  if (ReadMsgListReply(root, product_key())) ReportDone(request_id);
}

}  // namespace tolvid
