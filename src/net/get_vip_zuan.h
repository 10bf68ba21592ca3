// The user's VIP information from the passport hub: the byte properties
// "vip_type", "vip_level", "vip_status" and the member change notification.
// The query runs once per sign-in and changes nothing on the hub, so a
// transport failure gets one more attempt at the same address.
#pragma once

#include <json/value.h>

#include <atomic>

#include "net/http_task_ex.h"
#include "net/vip_records.h"

namespace tolvid {

class CGetVipZuan : public CHttpTaskEx {
 public:
  CGetVipZuan() = default;
  int32_t GetType() override;
  // The passport hub's query for the user's account id; empty without a
  // host, a user record or an account id.
  void GetUrl(std::u16string* out) override;
  void GetMethodParams(std::u16string* out) override;
  void GetAppId(std::u16string* out) override;
  void GetSignKey(std::u16string* out) override;
  // Its own GET: no cookie, no common parameters, no signature; E_INVALIDARG
  // when GetUrl gives nothing.
  int32_t SendRequest() override;
  void OnReply(const Json::Value& root, uint32_t request_id) override;
  // First attempt := 1.
  int32_t PrepareStart(const char16_t* product_key, intptr_t param) override;
  // The first attempt's failure sends the query again and reports nothing;
  // the second failure, or a resend that cannot go out, reports the failure.
  void OnRequestFailed(uint32_t request_id, const netul::HttpEvent* event) override;

 private:
  std::atomic<int32_t> first_attempt_{1};
};

// The records built from a VIP entry's members.
VipTypeRecord BuildVipTypeRecord(const Json::Value& member);
VipLevelRecord BuildVipLevelRecord(const Json::Value& member);
VipStatusRecord BuildVipStatusRecord(const Json::Value& member);

}  // namespace tolvid
