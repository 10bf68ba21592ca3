/*
 * Publishes the user's experience and the service time from one reply as shared properties, then
 * lets the base class handle the reply.
 */
#include "net/get_user_exp.h"

#include "net/json_reply.h"
#include "net/reply_effects.h"
#include "support/share_data.h"

namespace tolvid {

int32_t CGetUserExp::GetType() { return kTaskGetUserExp; }

void CGetUserExp::GetMethodParams(std::u16string* out) { *out = u"method=Exp.getUserExp"; }

void CGetUserExp::OnReply(const Json::Value& root, uint32_t request_id) {
  {
    // One batch: other processes see the experience and the times together.
    CSharePropertyBatch batch;
    const std::u16string key = product_key();
    int32_t value = 0;
    const Json::Value* data = Member(root, "data");
    if (data != nullptr && ReadNumeric(Member(*data, "exp"), &value)) {
      SetIntProperty(key, u"login_exp", value);
    }
    int32_t t = 0;
    // The time is read from the root and does not depend on "data", so it is applied even when the
    // experience is missing.
    if (ReadNumeric(Member(root, "time"), &t)) {
      SetIntProperty(key, u"login_time", t);
      ApplyServiceTime(key, t);
    }
  }
  // The inner block has ended the batch before the base class runs.
  CHttpBaseTask::OnReply(root, request_id);
}

}  // namespace tolvid
