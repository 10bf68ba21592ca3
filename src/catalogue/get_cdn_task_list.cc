/*
 * Gives ReadTaskListReply the reply and product key, and calls ReportDone only if it returns true.
 */
#include "catalogue/get_cdn_task_list.h"

#include "catalogue/catalogue_readers.h"

namespace tolvid {

int32_t CGetCDNTaskList::GetType() { return kTaskGetCDNTaskList; }

void CGetCDNTaskList::OnReply(const Json::Value& root, uint32_t request_id) {
  if (ReadTaskListReply(root, product_key())) ReportDone(request_id);
}

}  // namespace tolvid
