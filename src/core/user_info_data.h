// The process-wide store of the signed-in user's account data per product
// key, and the service time and day's experience total derived from it and
// from the shared property store.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/locks.h"

namespace tolvid {

// The account data kept per product key, each text the content of the
// matching array of the account record up to its first NUL.
struct UserInfo {
  int32_t account_type = 0;
  std::u16string account_id;
  std::u16string user_name;
  std::u16string nickname;
  std::u16string cookie_text;    // sent as the request's Cookie header
  std::u16string first_cookie;   // request parameter "qc"
  std::u16string second_cookie;  // request parameter "tc"
  std::u16string further_text;   // kept, not read
  std::u16string head_image;
};

// The texts of an account record that every signed request carries.
struct RequestCookies {
  std::u16string cookie_text;
  std::u16string first_cookie;
  std::u16string second_cookie;
};

// One instance per process; every operation may be called from any thread.
// The CJXMutex base protects the map; a leaf of the library's lock order
// (instance/vek_exp_login_proxy.h).
class CUserInfoData : public CJXMutex {
 public:
  // The process-wide instance, created on the first call; never destroyed.
  static CUserInfoData& GetInstance();

  CUserInfoData() = default;

  // Stores a copy of `info` for the key, replacing any earlier record. A null
  // or empty key does nothing.
  void SetUserInfo(const char16_t* product_key, const UserInfo& info);

  // Copies the key's record into `out` under the lock; false (out untouched)
  // for a null or empty key or a key that never signed in. Keys compare
  // ordinally, so "tolv" and "Tolv" are different users. A copy rather than a
  // reference, because a concurrent sign-in of the same key rewrites the
  // strings of the stored record.
  bool GetUserInfo(const char16_t* product_key, UserInfo* out);

  // GetUserInfo for the account id alone, and for the cookie texts alone
  // (what a signed request needs, without copying the rest of the record).
  bool GetAccountId(const char16_t* product_key, std::u16string* out);
  bool GetRequestCookies(const char16_t* product_key, RequestCookies* out);

  // The current service time in seconds: the product's "srv_time" property
  // plus the seconds elapsed since its "local_time" tick count, or "srv_time"
  // alone when the tick count is not past "local_time" (signed comparison).
  static int32_t GetServerTime(const char16_t* product_key);

  // Adds `amount` to the product's "incr_exp" property (read, then write; not
  // atomic against other processes).
  static void AddIncrExp(const char16_t* product_key, int32_t amount);

 private:
  // Calls copy(record) under the lock; false when the key has no record.
  template <class Copy>
  bool CopyOut(const char16_t* product_key, Copy copy);

  std::map<std::u16string, UserInfo> users_;
};

}  // namespace tolvid
