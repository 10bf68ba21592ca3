/*
 * Sends the privilege id and state held in the task context, and on the reply writes those same
 * two values to the product key's store, stamped with the reply's time. The base class gets the
 * reply last, whether or not a store was found.
 */
#include "net/set_priv_switch_status.h"

#include "net/json_reply.h"
#include "net/reply_effects.h"
#include "net/request_signing.h"
#include "stores/today_priv_status.h"

namespace tolvid {

int32_t CSetPrivSwitchStatus::GetType() { return kTaskSetPrivSwitchStatus; }

void CSetPrivSwitchStatus::GetMethodParams(std::u16string* out) {
  *out = u"method=Privilege.setUserPrivilegeState";
}

int32_t CSetPrivSwitchStatus::AddCallParams(std::u16string* params) {
  std::u16string pid;
  std::u16string state;
  // An empty value counts as missing. Both checks come before the first AppendParam, so a refused
  // call leaves params untouched.
  if (!ContextText(context(), kCtxPid, &pid) || pid.empty()) return 0;
  if (!ContextText(context(), kCtxState, &state) || state.empty()) return 0;
  AppendParam(params, u"pid", pid);
  AppendParam(params, u"state", state);
  return 1;
}

void CSetPrivSwitchStatus::OnReply(const Json::Value& root, uint32_t request_id) {
  if (CTodayPrivStatus* store = TodayPrivStatusStores().Find(product_key())) {
    int32_t t = 0;
    ReadNumeric(Member(root, "time"), &t);
    if (context() != nullptr) {
      std::u16string text;
      int32_t pid = ContextText(context(), kCtxPid, &text) ? DecimalValue(text) : 0;
      // A missing state becomes -1, which keeps it distinct from a state of 0.
      int32_t state = ContextText(context(), kCtxState, &text) ? DecimalValue(text) : -1;
      store->SetUse(pid, state, t);
    }
  }
  CHttpBaseTask::OnReply(root, request_id);
}

}  // namespace tolvid
