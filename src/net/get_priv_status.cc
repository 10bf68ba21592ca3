/*
 * Asks for the privileges whose ids stand in the task context and replaces the product's stored
 * states with those of the reply. The base class handles the reply last, whether or not the store
 * was refilled.
 */
#include "net/get_priv_status.h"

#include "net/json_reply.h"
#include "net/reply_effects.h"
#include "net/request_signing.h"
#include "stores/today_priv_status.h"

namespace tolvid {

int32_t CGetPrivStatus::GetType() { return kTaskGetPrivStatus; }

void CGetPrivStatus::GetMethodParams(std::u16string* out) {
  *out = u"method=Privilege.getUserPrivileges";
}

int32_t CGetPrivStatus::AddCallParams(std::u16string* params) {
  std::u16string pids;
  if (!ContextText(context(), kCtxPids, &pids)) return 0;
  AppendParam(params, u"pids", pids);
  return 1;
}

void CGetPrivStatus::OnReply(const Json::Value& root, uint32_t request_id) {
  const Json::Value* data = Member(root, "data");
  CTodayPrivStatus* store = TodayPrivStatusStores().Find(product_key());
  if (data != nullptr && data->isArray() && store != nullptr) {
    // Clearing waits until the reply is known to hold an array, so a reply without one keeps the
    // earlier states. An empty array leaves the store empty.
    store->Clear();
    for (const Json::Value& element : *data) {
      // A null element is let through like an object; strings, numbers and nested arrays are
      // skipped.
      if (!element.isObject() && !element.isNull()) continue;
      PrivStatus status;
      int32_t pid = 0;
      ReadNumeric(Member(element, "pid"), &pid);
      ReadNumeric(Member(element, "getstate"), &status.getstate);
      ReadNumeric(Member(element, "usestate"), &status.usestate);
      ReadNumeric(Member(element, "endtime"), &status.endtime);
      ReadNumeric(Member(element, "status"), &status.status);
      // The two times are read only when their state is exactly 1.
      if (status.getstate == 1) ReadNumeric(Member(element, "gettime"), &status.gettime);
      if (status.usestate == 1) ReadNumeric(Member(element, "usetime"), &status.usetime);
      store->AddPrivStatus(pid, status);
    }
  }
  CHttpBaseTask::OnReply(root, request_id);
}

}  // namespace tolvid
