// Binary records exchanged with hosts and client windows: the account record
// a host passes to SignIn, the requests client windows send to a product's
// notification window and the notifications the library broadcasts back.
//
// Every record is little-endian and packed; 32-bit fields are signed unless
// they hold a window handle; texts are UTF-16 in fixed arrays, NUL-terminated
// when shorter than the array; every byte not named is zero. A WM_COPYDATA
// carries the record's code in its code field and the record's size in its
// size field. Fields are numbered from the record's first 32-bit field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tolvid {

// Message codes of the notification window's protocol.
enum MessageCode : uint32_t {
  // Requests from client windows.
  kReqAddClient = 789,
  kReqRemoveClient = 790,
  kReqAddExp = 793,
  kReqGetPrivilege = 795,
  kReqUsePrivilege = 797,
  kReqGetProfile = 799,
  kReqSetProfile = 801,
  kReqRefreshScore = 812,
  kReqEcho = 813,
  kReqTextAward = 814,
  kReqMessageBridge = 816,
  kReqDirectAward = 1001,
  kReqRecheckCatalogue = 8001,
  // Notifications to client windows.
  kNotifySignInResult = 791,
  kNotifySignOut = 792,
  kNotifyAwardResult = 794,
  kNotifyPrivilegeFetch = 796,
  kNotifyPrivilegeUse = 798,
  kNotifyProfileRead = 800,
  kNotifyProfileWrite = 802,
  kNotifyScore = 803,
  kNotifyAwardTip = 804,
  kNotifyTrack = 805,
  kNotifyEcho = 813,
  kNotifyMemberChange = 815,
  kNotifyMessageBridge = 816,
  // To the login service window.
  kLoginMgrExpLoginResult = 15,
};

// The quiet marker: as a sign-out reason it suppresses the 792 broadcast; as
// the option of an award it repeats an award already made today.
inline constexpr int32_t kQuietMarker = 727727727;

// Kinds of the 815 member-change record.
enum MemberChangeKind : int32_t {
  kChangeAwardWithoutTip = 1,
  kChangeNewDay = 4,
  kChangeScore = 5,
  kChangeVip = 6,
};

#pragma pack(push, 1)

// The signed-in user's account, passed by value to SignIn (9488 bytes).
struct UserAccountRecord {
  int32_t unused;  // not read by the library
  int32_t account_type;
  char16_t account_id[128];
  char16_t user_name[128];
  char16_t nickname[128];
  char16_t cookie_text[1024];    // sent as the request cookie
  char16_t first_cookie[1024];   // request parameter "qc"
  char16_t second_cookie[1024];  // request parameter "tc"
  char16_t further_text[1024];   // stored, not read
  char16_t head_image[260];
};

// 789 / 790 (80 bytes): add or remove `window` in the product's client list.
struct ClientWindowRequest {
  int32_t size;
  int32_t reserved;
  uint32_t window;
  int32_t reserved2;
  char16_t product_key[32];  // not read
};

// 793: award experience for a task (instance AddExp).
struct AddExpRequest {
  int32_t size;
  int32_t task_id;
  int32_t amount;
  int32_t option;
};

// 795: fetch a privilege (instance GetPrivilege).
struct GetPrivilegeRequest {
  int32_t size;
  int32_t privilege_id;
  int32_t first;
  int32_t second;
};

// 797: use a privilege (instance UsePrivilege).
struct UsePrivilegeRequest {
  int32_t size;
  int32_t privilege_id;
  int32_t argument;
  int32_t reserved;
};

// 799: read a profile item (instance GetProfile). A shorter record carries a
// shorter name array.
struct GetProfileRequest {
  int32_t size;
  char16_t name[128];
};

// 801: write a profile item (instance SetProfile). A shorter record carries a
// shorter value array.
struct SetProfileRequest {
  int32_t size;
  char16_t name[128];
  char16_t value[256];
};

// 1001: a direct award of `amount` announced with an 815 of `kind`.
struct DirectAwardRequest {
  int32_t size;
  int32_t kind;
  int32_t amount;
};

// 816 request and notification (340 bytes): a message forwarded to the
// product's clients after `interval` seconds. Kinds above 1000 are broadcast
// unchanged; kind 727 marks privilege `value` as used.
struct MessageBridgeRecord {
  int32_t size;
  int32_t kind;
  int32_t interval;
  int32_t value;
  uint8_t payload[324];
};

// 791 (216 bytes): outcome of a sign-in.
struct SignInResultRecord {
  int32_t size;
  int32_t reserved;
  int32_t success;
  int32_t error_kind;
  int32_t error_code;
  int32_t start_parameter;
  char16_t product_key[32];
  char16_t account_id[64];
};

// 792 (208 bytes): the product's user signed out.
struct SignOutRecord {
  int32_t size;
  int32_t was_not_signed_in;  // 1 when no sign-in was active
  int32_t reason;
  int32_t reserved;
  char16_t product_key[32];
  char16_t account_id[64];
};

// 796 / 798 (208 bytes, the layout of 792): outcome of a privilege fetch or use.
struct PrivilegeResultRecord {
  int32_t size;
  int32_t privilege_id;
  int32_t result;
  int32_t code;
  char16_t product_key[32];  // may be empty
  char16_t account_id[64];   // empty
};

// 794 (472 bytes): outcome of an experience award.
struct AwardResultRecord {
  int32_t size;
  int32_t task_id;
  int32_t result;     // 1 success, 0 failure
  int32_t value;      // on success a value of the flow, else the error code
  int32_t day_value;  // first value of the task's day record
  int32_t amount;     // second value: the amount awarded
  char16_t text[128];
  uint8_t reserved[192];
};

// 800 / 802 (972 bytes): outcome of a profile read or write.
struct ProfileResultRecord {
  int32_t size;
  int32_t success;
  int32_t code;
  char16_t name[128];
  char16_t value[256];
  uint8_t reserved[192];
};

// 803 (220 bytes): a score reply.
struct ScoreResultRecord {
  int32_t size;
  int32_t success;
  int32_t values[3];
  int32_t reserved[2];
  char16_t product_key[32];
  uint8_t reserved2[128];
};

// 804 (468 bytes): a tip for an award (task id 0 for a direct award).
struct AwardTipRecord {
  int32_t size;
  int32_t task_id;
  int32_t amount;
  int32_t reserved[2];
  char16_t text[128];
  char16_t product_key[32];
  uint8_t reserved2[128];
};

// 805 (200 bytes): a value of the track flow.
struct TrackRecord {
  int32_t size;
  int32_t value;
  uint8_t reserved[192];
};

// 815 (80 bytes): a change of the member state of `kind`.
struct MemberChangeRecord {
  int32_t size;
  int32_t kind;
  int32_t reserved[2];
  char16_t product_key[32];
};

// Code 15 to the login service window (20 bytes): the experience sign-in
// outcome of the suite's own product.
struct ExpLoginResultRecord {
  int32_t size;
  int32_t success;
  int32_t error_code;
  int32_t reserved[2];
};

#pragma pack(pop)

#define TOLVID_RECORD_TRAITS(T)                                                  \
  static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>, \
                #T " must stay a plain record")
TOLVID_RECORD_TRAITS(UserAccountRecord);
TOLVID_RECORD_TRAITS(ClientWindowRequest);
TOLVID_RECORD_TRAITS(AddExpRequest);
TOLVID_RECORD_TRAITS(GetPrivilegeRequest);
TOLVID_RECORD_TRAITS(UsePrivilegeRequest);
TOLVID_RECORD_TRAITS(GetProfileRequest);
TOLVID_RECORD_TRAITS(SetProfileRequest);
TOLVID_RECORD_TRAITS(DirectAwardRequest);
TOLVID_RECORD_TRAITS(MessageBridgeRecord);
TOLVID_RECORD_TRAITS(SignInResultRecord);
TOLVID_RECORD_TRAITS(SignOutRecord);
TOLVID_RECORD_TRAITS(PrivilegeResultRecord);
TOLVID_RECORD_TRAITS(AwardResultRecord);
TOLVID_RECORD_TRAITS(ProfileResultRecord);
TOLVID_RECORD_TRAITS(ScoreResultRecord);
TOLVID_RECORD_TRAITS(AwardTipRecord);
TOLVID_RECORD_TRAITS(TrackRecord);
TOLVID_RECORD_TRAITS(MemberChangeRecord);
TOLVID_RECORD_TRAITS(ExpLoginResultRecord);
#undef TOLVID_RECORD_TRAITS

static_assert(sizeof(UserAccountRecord) == 9488);
static_assert(offsetof(UserAccountRecord, account_type) == 4);
static_assert(offsetof(UserAccountRecord, account_id) == 8);
static_assert(offsetof(UserAccountRecord, user_name) == 264);
static_assert(offsetof(UserAccountRecord, nickname) == 520);
static_assert(offsetof(UserAccountRecord, cookie_text) == 776);
static_assert(offsetof(UserAccountRecord, first_cookie) == 2824);
static_assert(offsetof(UserAccountRecord, second_cookie) == 4872);
static_assert(offsetof(UserAccountRecord, further_text) == 6920);
static_assert(offsetof(UserAccountRecord, head_image) == 8968);

static_assert(sizeof(ClientWindowRequest) == 80);
static_assert(offsetof(ClientWindowRequest, window) == 8);
static_assert(offsetof(ClientWindowRequest, product_key) == 16);

static_assert(sizeof(AddExpRequest) == 16);
static_assert(offsetof(AddExpRequest, task_id) == 4);
static_assert(offsetof(AddExpRequest, amount) == 8);
static_assert(offsetof(AddExpRequest, option) == 12);

static_assert(sizeof(GetPrivilegeRequest) == 16);
static_assert(offsetof(GetPrivilegeRequest, privilege_id) == 4);
static_assert(offsetof(GetPrivilegeRequest, first) == 8);
static_assert(offsetof(GetPrivilegeRequest, second) == 12);

static_assert(sizeof(UsePrivilegeRequest) == 16);
static_assert(offsetof(UsePrivilegeRequest, privilege_id) == 4);
static_assert(offsetof(UsePrivilegeRequest, argument) == 8);
static_assert(offsetof(UsePrivilegeRequest, reserved) == 12);

static_assert(sizeof(GetProfileRequest) == 260);
static_assert(offsetof(GetProfileRequest, name) == 4);

static_assert(sizeof(SetProfileRequest) == 772);
static_assert(offsetof(SetProfileRequest, name) == 4);
static_assert(offsetof(SetProfileRequest, value) == 260);

static_assert(sizeof(DirectAwardRequest) == 12);
static_assert(offsetof(DirectAwardRequest, kind) == 4);
static_assert(offsetof(DirectAwardRequest, amount) == 8);

static_assert(sizeof(MessageBridgeRecord) == 340);
static_assert(offsetof(MessageBridgeRecord, kind) == 4);
static_assert(offsetof(MessageBridgeRecord, interval) == 8);
static_assert(offsetof(MessageBridgeRecord, value) == 12);
static_assert(offsetof(MessageBridgeRecord, payload) == 16);

static_assert(sizeof(SignInResultRecord) == 216);
static_assert(offsetof(SignInResultRecord, reserved) == 4);
static_assert(offsetof(SignInResultRecord, success) == 8);
static_assert(offsetof(SignInResultRecord, error_kind) == 12);
static_assert(offsetof(SignInResultRecord, error_code) == 16);
static_assert(offsetof(SignInResultRecord, start_parameter) == 20);
static_assert(offsetof(SignInResultRecord, product_key) == 24);
static_assert(offsetof(SignInResultRecord, account_id) == 88);

static_assert(sizeof(SignOutRecord) == 208);
static_assert(offsetof(SignOutRecord, was_not_signed_in) == 4);
static_assert(offsetof(SignOutRecord, reason) == 8);
static_assert(offsetof(SignOutRecord, reserved) == 12);
static_assert(offsetof(SignOutRecord, product_key) == 16);
static_assert(offsetof(SignOutRecord, account_id) == 80);

static_assert(sizeof(PrivilegeResultRecord) == 208);
static_assert(offsetof(PrivilegeResultRecord, privilege_id) == 4);
static_assert(offsetof(PrivilegeResultRecord, result) == 8);
static_assert(offsetof(PrivilegeResultRecord, code) == 12);
static_assert(offsetof(PrivilegeResultRecord, product_key) == 16);
static_assert(offsetof(PrivilegeResultRecord, account_id) == 80);

static_assert(sizeof(AwardResultRecord) == 472);
static_assert(offsetof(AwardResultRecord, task_id) == 4);
static_assert(offsetof(AwardResultRecord, result) == 8);
static_assert(offsetof(AwardResultRecord, value) == 12);
static_assert(offsetof(AwardResultRecord, day_value) == 16);
static_assert(offsetof(AwardResultRecord, amount) == 20);
static_assert(offsetof(AwardResultRecord, text) == 24);
static_assert(offsetof(AwardResultRecord, reserved) == 280);

static_assert(sizeof(ProfileResultRecord) == 972);
static_assert(offsetof(ProfileResultRecord, success) == 4);
static_assert(offsetof(ProfileResultRecord, code) == 8);
static_assert(offsetof(ProfileResultRecord, name) == 12);
static_assert(offsetof(ProfileResultRecord, value) == 268);
static_assert(offsetof(ProfileResultRecord, reserved) == 780);

static_assert(sizeof(ScoreResultRecord) == 220);
static_assert(offsetof(ScoreResultRecord, success) == 4);
static_assert(offsetof(ScoreResultRecord, values) == 8);
static_assert(offsetof(ScoreResultRecord, reserved) == 20);
static_assert(offsetof(ScoreResultRecord, product_key) == 28);
static_assert(offsetof(ScoreResultRecord, reserved2) == 92);

static_assert(sizeof(AwardTipRecord) == 468);
static_assert(offsetof(AwardTipRecord, task_id) == 4);
static_assert(offsetof(AwardTipRecord, amount) == 8);
static_assert(offsetof(AwardTipRecord, reserved) == 12);
static_assert(offsetof(AwardTipRecord, text) == 20);
static_assert(offsetof(AwardTipRecord, product_key) == 276);
static_assert(offsetof(AwardTipRecord, reserved2) == 340);

static_assert(sizeof(TrackRecord) == 200);
static_assert(offsetof(TrackRecord, value) == 4);
static_assert(offsetof(TrackRecord, reserved) == 8);

static_assert(sizeof(MemberChangeRecord) == 80);
static_assert(offsetof(MemberChangeRecord, kind) == 4);
static_assert(offsetof(MemberChangeRecord, reserved) == 8);
static_assert(offsetof(MemberChangeRecord, product_key) == 16);

static_assert(sizeof(ExpLoginResultRecord) == 20);
static_assert(offsetof(ExpLoginResultRecord, success) == 4);
static_assert(offsetof(ExpLoginResultRecord, error_code) == 8);
static_assert(offsetof(ExpLoginResultRecord, reserved) == 12);

}  // namespace tolvid
