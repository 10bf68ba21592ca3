/*
 * Fetches the user's score with a signed query and publishes score and level as shared properties.
 * "score_loading" tells other code that a fetch is under way: Start() raises it, and the reply,
 * completion and failure handlers lower it, except while a second attempt is out. The base class
 * supplies the resend and the common reply handling.
 */
#include "net/get_user_score.h"

#include <cmath>
#include <limits>

#include "core/user_info_data.h"
#include "net/json_reply.h"
#include "net/reply_effects.h"
#include "net/request_signing.h"
#include "platform/text.h"
#include "support/share_data.h"
#include "tolvid/records.h"

namespace tolvid {

bool ReadScoreValue(const Json::Value* value, int32_t* out) {
  if (value == nullptr) return false;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  switch (value->type()) {
    // Clamping is done in 64 bits before the cast: -5 gives 0 and 3000000000 gives 2147483647.
    case Json::intValue: {
      int64_t v = value->asInt64();
      *out = static_cast<int32_t>(v < 0 ? 0 : (v > kMax ? kMax : v));
      return true;
    }
    case Json::uintValue: {
      uint64_t v = value->asUInt64();
      *out = static_cast<int32_t>(v > static_cast<uint64_t>(kMax) ? kMax : v);
      return true;
    }
    case Json::realValue: {
      double d = std::trunc(value->asDouble());
      // The negated test sends NaN to 0 along with negatives and zero. Casting NaN or an
      // out-of-range double to int32_t would be undefined, so both are caught before the last
      // branch; 12.9 has become 12 by then.
      if (!(d > 0)) {
        *out = 0;
      } else if (d >= static_cast<double>(kMax)) {
        *out = static_cast<int32_t>(kMax);
      } else {
        *out = static_cast<int32_t>(d);
      }
      return true;
    }
    case Json::booleanValue:
      *out = 0;
      return true;
    default:
      return false;
  }
}

int32_t CGetUserScore::GetType() { return kTaskGetUserScore; }

int32_t CGetUserScore::Start(const char16_t* product_key, intptr_t param) {
  // Raised before the base starts the request, because setting it afterwards could overwrite the 0
  // written by a quick reply.
  if (product_key != nullptr && param != 0) SetIntProperty(product_key, u"score_loading", 1);
  int32_t status = CHttpBaseTask::Start(product_key, param);
  // The parameter hides the method of the same name, hence this->.
  if (status != kStartHandedOver) SetIntProperty(this->product_key(), u"score_loading", 0);
  return status;
}

void CGetUserScore::GetMethodParams(std::u16string* out) { out->clear(); }

int32_t CGetUserScore::AddCallParams(std::u16string* params) {
  // The same level goes into the query and into the signature; reading it twice could give two
  // different values.
  int32_t level = GetIntPropertyOr0(product_key(), u"level");
  UserInfo user;
  CUserInfoData::GetInstance().GetUserInfo(product_key().c_str(), &user);
  std::u16string key;
  GetSignKey(&key);
  AppendParam(params, u"level", platform::ToWide(level));
  AppendParam(params, u"sign", ScoreSignature(level, user.account_id, key));
  return 1;
}

bool CGetUserScore::GetExpectedGuid(std::u16string*) { return false; }

void CGetUserScore::OnReply(const Json::Value& root, uint32_t request_id) {
  {
    CSharePropertyBatch batch;
    const Json::Value* data = Member(root, "data");
    int32_t value = 0;
    if (data != nullptr && ReadScoreValue(Member(*data, "score"), &value)) {
      SetIntProperty(product_key(), u"score", value);
    }
    // Score and level are read independently, so one can be updated without the other.
    if (data != nullptr && ReadSignedInt(Member(*data, "level"), &value)) {
      SetIntProperty(product_key(), u"score_level", value);
    }
  }
  CHttpBaseTask::OnReply(root, request_id);
  // The flag drops before the notification, so a listener that reads it no longer sees a fetch in
  // progress.
  SetIntProperty(product_key(), u"score_loading", 0);
  if (start_argument() != 0) NotifyMemberChange(product_key(), kChangeScore);
}

void CGetUserScore::OnRequestDone(uint32_t request_id, const netul::HttpEvent* event) {
  CHttpBaseTask::OnRequestDone(request_id, event);
  SetIntProperty(product_key(), u"score_loading", 0);
}

void CGetUserScore::OnRequestFailed(uint32_t request_id, const netul::HttpEvent* event) {
  // Must be read before the base call, which clears the mark when it resends. On a first failure
  // with a successful resend the flag stays 1; on the second failure, or when the resend is
  // refused, it goes to 0.
  const bool first = first_attempt();
  CHttpBaseTask::OnRequestFailed(request_id, event);
  // Still loading while the second attempt is out.
  if (first && IsRunning() != 0) return;
  SetIntProperty(product_key(), u"score_loading", 0);
}

}  // namespace tolvid
