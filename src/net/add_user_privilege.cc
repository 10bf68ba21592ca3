/*
 * Sends the privilege id from the task context and, on the reply, marks that privilege as obtained
 * in the product's daily store before the base class handles the reply.
 */
#include "net/add_user_privilege.h"

#include "net/json_reply.h"
#include "net/reply_effects.h"
#include "net/request_signing.h"
#include "stores/today_priv_status.h"

namespace tolvid {

int32_t CAddUserPrivilege::GetType() { return kTaskAddUserPrivilege; }

void CAddUserPrivilege::GetMethodParams(std::u16string* out) {
  *out = u"method=Privilege.addUserPrivilege";
}

int32_t CAddUserPrivilege::AddCallParams(std::u16string* params) {
  std::u16string pid;
  if (!ContextText(context(), kCtxPid, &pid)) return 0;
  AppendParam(params, u"pid", pid);
  return 1;
}

void CAddUserPrivilege::OnReply(const Json::Value& root, uint32_t request_id) {
  // A product without a store skips only the marking.
  if (CTodayPrivStatus* store = TodayPrivStatusStores().Find(product_key())) {
    int32_t t = 0;
    ReadNumeric(Member(root, "time"), &t);
    if (context() != nullptr) {
      std::u16string pid;
      // Without an id in the context, the mark is made for 0.
      store->MarkGot(ContextText(context(), kCtxPid, &pid) ? DecimalValue(pid) : 0, t);
    }
  }
  CHttpBaseTask::OnReply(root, request_id);
}

}  // namespace tolvid
