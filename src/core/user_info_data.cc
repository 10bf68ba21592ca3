/*
 * Keeps a copy of each product key's account record in a locked map and works out service time and
 * experience from shared properties. SetUserInfo fills the map, and the getters go through
 * CopyOut, so callers hold copies and never a reference into the map. GetServerTime and AddIncrExp
 * use neither the map nor its lock.
 */
#include "core/user_info_data.h"

#include <mutex>

#include "platform/clock.h"
#include "support/share_data.h"

namespace tolvid {

CUserInfoData& CUserInfoData::GetInstance() {
  // Never destroyed: callbacks on the network thread may still read it while
  // the process exits.
  static CUserInfoData* instance = new CUserInfoData();
  return *instance;
}

void CUserInfoData::SetUserInfo(const char16_t* product_key, const UserInfo& info) {
  if (product_key == nullptr || product_key[0] == 0) return;
  std::lock_guard<CJXMutex> hold(*this);
  users_[product_key] = info;
}

// The callback runs while the lock is held, so it should only copy fields and must not keep the
// reference it is given.
template <class Copy>
bool CUserInfoData::CopyOut(const char16_t* product_key, Copy copy) {
  if (product_key == nullptr || product_key[0] == 0) return false;
  std::lock_guard<CJXMutex> hold(*this);
  auto it = users_.find(product_key);
  if (it == users_.end()) return false;
  copy(it->second);
  return true;
}

bool CUserInfoData::GetUserInfo(const char16_t* product_key, UserInfo* out) {
  return CopyOut(product_key, [out](const UserInfo& info) {
    // A null `out` turns the call into a test for whether the key has a record.
    if (out != nullptr) *out = info;
  });
}

bool CUserInfoData::GetAccountId(const char16_t* product_key, std::u16string* out) {
  return CopyOut(product_key, [out](const UserInfo& info) { *out = info.account_id; });
}

bool CUserInfoData::GetRequestCookies(const char16_t* product_key, RequestCookies* out) {
  return CopyOut(product_key, [out](const UserInfo& info) {
    out->cookie_text = info.cookie_text;
    out->first_cookie = info.first_cookie;
    out->second_cookie = info.second_cookie;
  });
}

int32_t CUserInfoData::GetServerTime(const char16_t* product_key) {
  // A string view must not be built from a null pointer, so a null key becomes an empty one.
  std::u16string_view key = product_key == nullptr ? std::u16string_view() : product_key;
  int32_t srv_time = GetIntPropertyOr0(key, u"srv_time");
  int32_t local_time = GetIntPropertyOr0(key, u"local_time");
  int32_t now = static_cast<int32_t>(platform::GetTickCount());
  // With srv_time 1000, local_time 5000 and a tick count of 7500, 2500 ms have passed; the
  // division drops the fraction and the result is 1002.
  if (now > local_time) {
    // The difference of two signed 32-bit ticks fits in 64 bits; the sum is
    // a 32-bit count of seconds, wrapping as the 32-bit arithmetic would.
    int64_t elapsed = (static_cast<int64_t>(now) - local_time) / 1000;
    return static_cast<int32_t>(static_cast<uint32_t>(srv_time) + static_cast<uint32_t>(elapsed));
  }
  return srv_time;
}

void CUserInfoData::AddIncrExp(const char16_t* product_key, int32_t amount) {
  std::u16string_view key = product_key == nullptr ? std::u16string_view() : product_key;
  int32_t current = GetIntPropertyOr0(key, u"incr_exp");
  // Adding as unsigned makes an overflow wrap instead of being undefined; a negative amount still
  // subtracts, so 100 and -30 give 70.
  SetIntProperty(
      key, u"incr_exp",
      static_cast<int32_t>(static_cast<uint32_t>(current) + static_cast<uint32_t>(amount)));
}

}  // namespace tolvid
