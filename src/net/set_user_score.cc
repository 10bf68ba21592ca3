/*
 * Posts the user's level to the score service as a signed form, then turns the reply into
 * properties and a notification. SendRequest builds the whole request itself, so GetMethodParams
 * yields nothing. OnReply stores the properties before the base class runs and notifies after it.
 * The level is read afresh at sending and at the reply, so the two can differ.
 */
#include "net/set_user_score.h"

#include "core/notify.h"
#include "core/status.h"
#include "core/user_info_data.h"
#include "net/get_user_score.h"
#include "net/json_reply.h"
#include "net/request_signing.h"
#include "net/service_identity.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "support/share_data.h"
#include "tolvid/records.h"

namespace tolvid {

int32_t CSetUserScore::GetType() { return kTaskSetUserScore; }

void CSetUserScore::GetMethodParams(std::u16string* out) { out->clear(); }

bool CSetUserScore::GetExpectedGuid(std::u16string*) { return false; }

int32_t CSetUserScore::SendRequest() {
  std::u16string url;
  GetUrl(&url);
  // Also protects the pop_back below, which is undefined on an empty string.
  if (url.empty()) return kEInvalidArg;
  netul::IHttpRequest* request = NewRequest();
  if (request == nullptr) return kEFail;
  int32_t level = GetIntPropertyOr0(product_key(), u"level");
  UserInfo user;
  CUserInfoData::GetInstance().GetUserInfo(product_key().c_str(), &user);
  std::u16string key;
  GetSignKey(&key);
  std::u16string level_text = platform::ToWide(level);
  // Computed from the level, account id and key; rand and mid do not enter it, and the key itself
  // is not posted.
  std::u16string sign = ScoreSignature(level, user.account_id, key);
  // The cast makes the number negative once the tick count passes 2^31 - 1 milliseconds, about
  // 24.9 days.
  std::u16string rand = platform::ToWide(static_cast<int32_t>(platform::GetTickCount()));
  request->AddPostField(u"zid", user.account_id.c_str());
  request->AddPostField(u"level", level_text.c_str());
  request->AddPostField(u"sign", sign.c_str());
  request->AddPostField(u"rand", rand.c_str());
  const std::u16string& machine_id = MachineIdText();
  if (!machine_id.empty()) request->AddPostField(u"mid", machine_id.c_str());
  url.pop_back();  // the trailing "?" of the endpoint
  return Hand(request, 1, url);
}

void CSetUserScore::OnReply(const Json::Value& root, uint32_t request_id) {
  const Json::Value* data = Member(root, "data");
  int32_t score = 0;
  // Without a readable score the "score" property keeps its earlier value, while the record below
  // reports 0.
  if (data != nullptr && ReadScoreValue(Member(*data, "score"), &score)) {
    SetIntProperty(product_key(), u"score", score);
  } else {
    score = 0;
  }
  int32_t increment = 0;
  if (data == nullptr || !ReadSignedInt(Member(*data, "incr"), &increment)) increment = 0;
  int32_t level = GetIntPropertyOr0(product_key(), u"level");
  SetIntProperty(product_key(), u"score_level", level);
  CHttpBaseTask::OnReply(root, request_id);
  ScoreResultRecord record{};
  record.size = sizeof(record);
  record.success = 1;
  record.values[0] = level;
  record.values[1] = score;
  record.values[2] = increment;
  platform::CopyToArray(product_key(), record.product_key, std::size(record.product_key));
  Notify(product_key(), kNotifyScore, &record, sizeof(record));
}

}  // namespace tolvid
