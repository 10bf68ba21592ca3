// The records of the login service's protocol: the requests that the login
// manager sends to the login service window (codes 10, 11, 13), the sign-in
// page result (4003) and the account notice (4001) that the service sends to
// the suite's account windows.
//
// Little-endian, packed; texts are UTF-16 NUL-terminated inside their arrays;
// every byte not named is zero. A record travels as WM_COPYDATA with its
// code in the code field and its size in the size field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tolvid/records.h"

namespace tolvid {

enum LoginCode : uint32_t {
  kLoginReqSignIn = 10,
  kLoginReqSignOut = 11,
  kLoginReqState = 12,
  kLoginReqCommand = 13,
  kLoginReqExpResult = 15,
  kLoginReqPageResult = 4003,
  kLoginAccountNotice = 4001,
  kLoginExpMgrSignedIn = 1026,  // to the experience-login manager program
};

// ShowLogin flags.
enum LoginFlag : int32_t {
  kLoginFlagSilent = 1,
  kLoginFlagDialog = 2,
  kLoginFlagForceDialog = 4,
  kLoginFlagTextIsTitle = 8,
  kLoginFlagSuiteChannel = 16,
};

// Kinds of the account notice.
enum NoticeKind : int32_t {
  kNoticeSignInStarted = 1,
  kNoticeSignedInTray = 2,
  kNoticeSignedIn = 10,
  kNoticeSignInFailed = 11,
  kNoticeExpSignInFailed = 12,
  kNoticeSignedOut = 13,
};

inline constexpr size_t kLoginTextUnits = 1024;
inline constexpr size_t kLoginKeyUnits = 32;

#pragma pack(push, 1)

// 10 (2136 bytes): a sign-in request.
struct LoginRequestRecord {
  int32_t size;
  uint32_t parent_window;
  int32_t silent;      // 1 when flag 1 is set
  int32_t dialog_bit;  // 2 when flag 2 is set
  int32_t flags;       // every flag
  int32_t reserved;
  char16_t text[kLoginTextUnits];
  char16_t product_key[kLoginKeyUnits];
};

// 11 (2124 bytes): a sign-out request.
struct LogoutRequestRecord {
  int32_t size;
  int32_t first;
  int32_t second;
  char16_t text[kLoginTextUnits];
  char16_t product_key[kLoginKeyUnits];
};

// 13 (2128 bytes): a command. `data` holds the caller's pointer-sized value
// cut to 32 bits (window handles are 32-bit).
struct CommandRequestRecord {
  int32_t size;
  uint32_t data;
  int32_t value;
  int32_t command;
  char16_t text[kLoginTextUnits];
  char16_t product_key[kLoginKeyUnits];
};

// 4003 (548 bytes): the result of the sign-in page.
struct LoginPageResultRecord {
  int32_t size;
  int32_t success;
  int32_t code;
  int32_t value;
  uint8_t reserved1[16];
  int32_t account_type;  // byte 32
  uint8_t reserved2[256];
  char16_t account_name[128];  // byte 292
};

// 4001 (11564 bytes): an account notice. The 9488 bytes from byte 28 have
// the layout of UserAccountRecord; its own account-type field stays 0.
struct AccountNoticeRecord {
  int32_t size;
  int32_t kind;
  int32_t second_value;  // kind 11
  int32_t value;         // the failure value (11) or the error code (12)
  int32_t account_type;
  int32_t reserved1;
  int32_t number;  // 8000 for a sign-in started on the suite's own channel
  UserAccountRecord account;
  uint8_t reserved2[2048];
};

#pragma pack(pop)

#define TOLVID_LOGIN_RECORD_TRAITS(T)                                            \
  static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>, \
                #T " must stay a plain record")
TOLVID_LOGIN_RECORD_TRAITS(LoginRequestRecord);
TOLVID_LOGIN_RECORD_TRAITS(LogoutRequestRecord);
TOLVID_LOGIN_RECORD_TRAITS(CommandRequestRecord);
TOLVID_LOGIN_RECORD_TRAITS(LoginPageResultRecord);
TOLVID_LOGIN_RECORD_TRAITS(AccountNoticeRecord);
#undef TOLVID_LOGIN_RECORD_TRAITS

static_assert(sizeof(LoginRequestRecord) == 2136);
static_assert(offsetof(LoginRequestRecord, parent_window) == 4);
static_assert(offsetof(LoginRequestRecord, silent) == 8);
static_assert(offsetof(LoginRequestRecord, dialog_bit) == 12);
static_assert(offsetof(LoginRequestRecord, flags) == 16);
static_assert(offsetof(LoginRequestRecord, reserved) == 20);
static_assert(offsetof(LoginRequestRecord, text) == 24);
static_assert(offsetof(LoginRequestRecord, product_key) == 2072);

static_assert(sizeof(LogoutRequestRecord) == 2124);
static_assert(offsetof(LogoutRequestRecord, first) == 4);
static_assert(offsetof(LogoutRequestRecord, second) == 8);
static_assert(offsetof(LogoutRequestRecord, text) == 12);
static_assert(offsetof(LogoutRequestRecord, product_key) == 2060);

static_assert(sizeof(CommandRequestRecord) == 2128);
static_assert(offsetof(CommandRequestRecord, data) == 4);
static_assert(offsetof(CommandRequestRecord, value) == 8);
static_assert(offsetof(CommandRequestRecord, command) == 12);
static_assert(offsetof(CommandRequestRecord, text) == 16);
static_assert(offsetof(CommandRequestRecord, product_key) == 2064);

static_assert(sizeof(LoginPageResultRecord) == 548);
static_assert(offsetof(LoginPageResultRecord, success) == 4);
static_assert(offsetof(LoginPageResultRecord, code) == 8);
static_assert(offsetof(LoginPageResultRecord, value) == 12);
static_assert(offsetof(LoginPageResultRecord, reserved1) == 16);
static_assert(offsetof(LoginPageResultRecord, account_type) == 32);
static_assert(offsetof(LoginPageResultRecord, reserved2) == 36);
static_assert(offsetof(LoginPageResultRecord, account_name) == 292);

static_assert(sizeof(AccountNoticeRecord) == 11564);
static_assert(offsetof(AccountNoticeRecord, kind) == 4);
static_assert(offsetof(AccountNoticeRecord, second_value) == 8);
static_assert(offsetof(AccountNoticeRecord, value) == 12);
static_assert(offsetof(AccountNoticeRecord, account_type) == 16);
static_assert(offsetof(AccountNoticeRecord, reserved1) == 20);
static_assert(offsetof(AccountNoticeRecord, number) == 24);
static_assert(offsetof(AccountNoticeRecord, account) == 28);
static_assert(offsetof(AccountNoticeRecord, account) + offsetof(UserAccountRecord, account_type) ==
              32);
static_assert(offsetof(AccountNoticeRecord, account) + offsetof(UserAccountRecord, account_id) ==
              36);
static_assert(offsetof(AccountNoticeRecord, account) + offsetof(UserAccountRecord, user_name) ==
              292);
static_assert(offsetof(AccountNoticeRecord, account) + offsetof(UserAccountRecord, nickname) ==
              548);
static_assert(offsetof(AccountNoticeRecord, account) + offsetof(UserAccountRecord, cookie_text) ==
              804);
static_assert(offsetof(AccountNoticeRecord, account) + offsetof(UserAccountRecord, first_cookie) ==
              2852);
static_assert(offsetof(AccountNoticeRecord, account) + offsetof(UserAccountRecord, second_cookie) ==
              4900);
static_assert(offsetof(AccountNoticeRecord, account) + offsetof(UserAccountRecord, further_text) ==
              6948);
static_assert(offsetof(AccountNoticeRecord, account) + offsetof(UserAccountRecord, head_image) ==
              8996);
static_assert(offsetof(AccountNoticeRecord, reserved2) == 9516);

}  // namespace tolvid
