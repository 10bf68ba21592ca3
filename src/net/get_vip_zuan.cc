/*
 * Queries the passport hub for the VIP details of the signed-in account and stores them as
 * fixed-layout records in three byte properties. It bypasses the signed service query: GetUrl()
 * builds the full address and SendRequest() hands it over as it is. OnReply() picks the account's
 * entry, turns its members into records and then announces the change. A transport failure is
 * retried once by this class itself, as it does not derive from CHttpBaseTask.
 */
#include "net/get_vip_zuan.h"

#include <cstring>
#include <memory>

#include "core/status.h"
#include "core/user_info_data.h"
#include "net/deploy_settings.h"
#include "net/json_reply.h"
#include "net/reply_effects.h"
#include "net/request_signing.h"
#include "platform/text.h"
#include "support/share_data.h"
#include "tolvid/records.h"

namespace tolvid {
namespace {

// The member's UTF-8 text into a fixed field; empty when it is not a string
// or does not fit with its terminator.
template <size_t N>
void CopyText(const Json::Value& object, const char* name, char (&field)[N]) {
  // Zeroing the whole field first supplies the terminator for the copy below and leaves the field
  // empty on each early return.
  std::memset(field, 0, N);
  const Json::Value* value = Member(object, name);
  if (value == nullptr || value->type() != Json::stringValue) return;
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value->getString(&begin, &end) || begin == nullptr) return;
  size_t size = static_cast<size_t>(end - begin);
  // Text that is too long is dropped rather than cut, which could split a UTF-8 character. A
  // 16-byte field takes 15 bytes of text; 16 bytes leave it empty.
  if (size + 1 > N) return;
  std::memcpy(field, begin, size);
}

// The number a string member begins with; 0 for other kinds.
int32_t LeadingNumberOfText(const Json::Value& object, const char* name) {
  const Json::Value* value = Member(object, name);
  if (value == nullptr || value->type() != Json::stringValue) return 0;
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value->getString(&begin, &end) || begin == nullptr) return 0;
  // The view ends at the string's own length, so parsing does not rely on a terminator.
  return AtoiClamped(std::string_view(begin, static_cast<size_t>(end - begin)));
}

}  // namespace

VipTypeRecord BuildVipTypeRecord(const Json::Value& member) {
  // Value-initialization zeroes the fields, so none holds a random value when the record is stored
  // as raw bytes.
  VipTypeRecord record{};
  record.value = LeadingNumberOfText(member, "value");
  CopyText(member, "key_desc", record.key_desc);
  CopyText(member, "value_desc", record.value_desc);
  return record;
}

VipLevelRecord BuildVipLevelRecord(const Json::Value& member) {
  VipLevelRecord record{};
  int32_t signed_value = 0;
  // The level may come as a JSON integer or as text, so 3 and "3" both give 3. The type and status
  // records take text only.
  if (ReadSignedInt(Member(member, "value"), &signed_value)) {
    record.value = signed_value;
  } else {
    record.value = LeadingNumberOfText(member, "value");
  }
  CopyText(member, "vip_url", record.vip_url);
  CopyText(member, "key_desc", record.key_desc);
  CopyText(member, "value_desc", record.value_desc);
  CopyText(member, "icon", record.icon);
  CopyText(member, "tips_cxt", record.tips_cxt);
  CopyText(member, "tips_title", record.tips_title);
  return record;
}

VipStatusRecord BuildVipStatusRecord(const Json::Value& member) {
  VipStatusRecord record{};
  record.value = LeadingNumberOfText(member, "value");
  CopyText(member, "key_desc", record.key_desc);
  CopyText(member, "value_desc", record.value_desc);
  return record;
}

int32_t CGetVipZuan::GetType() { return kTaskGetVipZuan; }

void CGetVipZuan::GetUrl(std::u16string* out) {
  out->clear();
  std::u16string host = CDeploySettings::Current()->Host(u"passport");
  UserInfo user;
  // An empty result is the signal to SendRequest() that no query can be made. The account id is
  // percent-encoded below because it becomes part of the query string.
  if (host.empty() || !CUserInfoData::GetInstance().GetUserInfo(product_key().c_str(), &user) ||
      user.account_id.empty()) {
    return;
  }
  *out = u"http://" + host + u"/api.php?o=HubApi&m=getDescInfoByGrpkey&zids=" +
         PercentEncode(user.account_id) + u"&grpKey=gamevip&iconType=0&from=pcc_marn_tolv";
}

// The request has no method parameter, application id or signature, so these three give empty
// text.
void CGetVipZuan::GetMethodParams(std::u16string* out) { out->clear(); }
void CGetVipZuan::GetAppId(std::u16string* out) { out->clear(); }
void CGetVipZuan::GetSignKey(std::u16string* out) { out->clear(); }

int32_t CGetVipZuan::PrepareStart(const char16_t* product_key, intptr_t param) {
  // Re-arms the resend for each run; otherwise a task started again after a failure would have no
  // second attempt.
  first_attempt_.store(1);
  return CHttpTaskEx::PrepareStart(product_key, param);
}

void CGetVipZuan::OnRequestFailed(uint32_t request_id, const netul::HttpEvent* event) {
  // exchange() tests and clears the mark in one step, so two failures cannot both claim the
  // resend.
  if (first_attempt_.exchange(0) == 1) {
    // The run stays Running through the second attempt.
    if (SendRequest() == kStartHandedOver) return;
    // The resend could not go out, so the run ends here, with the transport code of the first
    // failure.
    SetState(kTaskFailed);
    ReportTransportError(TransportCode(event));
    return;
  }
  CHttpTaskEx::OnRequestFailed(request_id, event);
}

int32_t CGetVipZuan::SendRequest() {
  std::u16string url;
  GetUrl(&url);
  // Checked before a request object is created, so there is none to dispose of on this path.
  if (url.empty()) return kEInvalidArg;
  netul::IHttpRequest* request = NewRequest();
  if (request == nullptr) return kEFail;
  return Hand(request, 0, url);
}

void CGetVipZuan::OnReply(const Json::Value& root, uint32_t request_id) {
  const Json::Value* data = Member(root, "data");
  UserInfo user;
  CUserInfoData::GetInstance().GetUserInfo(product_key().c_str(), &user);
  // The entry is looked up by the account id known when the reply arrives, not by the one the
  // query was sent with. The hub names the entries by account id, hence the conversion to UTF-8.
  const Json::Value* entry =
      data == nullptr ? nullptr : Member(*data, platform::Utf16ToUtf8(user.account_id));
  // Without an entry for the account, the stored properties stay as they were and no change is
  // announced.
  if (entry == nullptr || entry->isNull()) {
    CHttpTaskEx::OnReply(root, request_id);
    return;
  }
  const Json::Value* member = Member(*entry, "VipType");
  // Each of the three members is optional; a missing or null one leaves its property at the
  // earlier value.
  if (member != nullptr && !member->isNull()) {
    VipTypeRecord record = BuildVipTypeRecord(*member);
    // The raw struct is stored, so a change to its layout must be matched by the code that reads
    // the property.
    SetBytesProperty(product_key(), u"vip_type", &record, sizeof(record));
  }
  member = Member(*entry, "VipLevel");
  if (member != nullptr && !member->isNull()) {
    VipLevelRecord record = BuildVipLevelRecord(*member);
    SetBytesProperty(product_key(), u"vip_level", &record, sizeof(record));
  }
  member = Member(*entry, "VipStatus");
  if (member != nullptr && !member->isNull()) {
    VipStatusRecord record = BuildVipStatusRecord(*member);
    SetBytesProperty(product_key(), u"vip_status", &record, sizeof(record));
  }
  // Sent after the properties are written, so listeners read the new values. It goes out for a
  // found entry even if none of the three members was present.
  NotifyMemberChange(product_key(), kChangeVip);
  CHttpTaskEx::OnReply(root, request_id);
}

}  // namespace tolvid
