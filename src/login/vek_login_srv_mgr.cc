/*
 * Runs the login service: it takes the requests received by the hidden window, drives the login
 * library through that window's wrapper methods, and tells other windows of the outcome by an
 * account notice. Sign-in results come back later through OnLoginSucceeded, OnLoginFailed and
 * OnExpLoginResult, which end in a broadcast too. BroadcastNotice therefore moves the shared
 * pending flag along with a sign-in: notices of a start set it, notices of an end clear it.
 * StartLoginService must have succeeded before sign-in requests are taken. The two class lists are
 * guarded by classes_lock_, which is not held while sending.
 */
#include "login/vek_login_srv_mgr.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "login/launch_arguments.h"
#include "login/login_shared_state.h"
#include "login/tolvid_package.h"
#include "platform/folders.h"
#include "platform/named_objects.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "support/launch.h"

namespace tolvid {
namespace {

constexpr const char16_t* kBuiltInClasses[] = {u"JxVekTrayTolvId", u"JxVekUCenterWnd",
                                               u"JxVekUCenterProxyWnd", u"JxNetmLoginWnd_Ball"};
constexpr char16_t kUserCenterIni[] = u"Config\\UserCenter.ini";
constexpr size_t kWndListUnits = 4095;
constexpr char16_t kSuiteSignInEvent[] = u"{51799B20-2102-4b13-BA0F-681BA45B8FCA}_exp_login_tolv";
constexpr char16_t kUserCentreProgram[] = u"\\utils\\DozEruzerAda.exe";
constexpr char16_t kProductSuite[] = u"tolv";
constexpr int32_t kSuiteChannelNumber = 8000;
constexpr intptr_t kRebroadcastData = 6;

bool WindowExists(const char16_t* class_name) { return VekFindWindow(class_name, nullptr) != 0; }

const char16_t* TextOrEmpty(const char16_t* text) { return text != nullptr ? text : u""; }

// A record's text array as a text: up to its first NUL, or the whole array.
template <size_t N>
std::u16string ArrayText(const char16_t (&array)[N]) {
  return std::u16string(array, platform::BoundedLength(array, N));
}

// A record of the other process, copied out when the bytes hold all of it.
template <typename T>
bool ReadRecord(const void* bytes, uint32_t size, T* out) {
  if (bytes == nullptr || size < sizeof(T)) return false;
  std::memcpy(out, bytes, sizeof(T));
  return true;
}

// atoi reads a leading number and gives 0 where there is none: "1", "2" and "-1" count as 1, while
// "", "0" and "yes" count as 0.
int32_t ParseFlag(const std::u16string& piece) {
  const std::string text = platform::Utf16ToUtf8(piece);
  return std::atoi(text.c_str()) != 0 ? 1 : 0;
}

}  // namespace

CVekLoginSrvMgr& CVekLoginSrvMgr::Instance() {
  static CVekLoginSrvMgr* service = new CVekLoginSrvMgr();
  return *service;
}

// Empty pieces between bars are kept, but an empty last piece is dropped: "a||b" gives "a", "" and
// "b", "a|b|" gives only "a" and "b", and an empty text gives no piece.
std::vector<std::u16string> CVekLoginSrvMgr::SplitPieces(std::u16string_view text) {
  std::vector<std::u16string> pieces;
  size_t start = 0;
  for (size_t bar = text.find(u'|'); bar != std::u16string_view::npos;
       bar = text.find(u'|', start)) {
    pieces.emplace_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  if (start < text.size()) pieces.emplace_back(text.substr(start));
  return pieces;
}

int32_t CVekLoginSrvMgr::StartLoginService() {
  if (started_.load() != 0) return 1;
  // The owner is set before the library is loaded, so an account event that comes early already
  // finds it.
  window_.set_owner(this);
  if (window_.LoadLoginLibrary() == 0) return 0;
  if (window_.hwnd() != 0) return 0;
  // The window belongs to the calling thread, which must keep pumping messages or requests will
  // time out at their senders.
  if (window_.Create() == 0) return 0;
  std::vector<std::u16string> list(std::begin(kBuiltInClasses), std::end(kBuiltInClasses));
  const std::u16string ini = GetInstallFolder(platform::ModuleFileName(kUserCenterIni));
  if (!ini.empty() && platform::FileExists(ini)) {
    const std::u16string value =
        platform::GetPrivateProfileString(u"Login", u"WndList", u"", kWndListUnits + 1, ini);
    for (std::u16string& piece : SplitPieces(value)) list.push_back(std::move(piece));
  }
  {
    // The list is built without the lock and moved in at the end, so reading the ini file does not
    // hold up a broadcast.
    std::lock_guard<std::mutex> hold(classes_lock_);
    class_list_ = std::move(list);
  }
  // Set last, when window and class list are ready, because OnLoginRequest turns requests away
  // until then.
  started_.store(1);
  return 1;
}

// Only the window and started_ are reset. signed_in_ and the registered classes outlive a stop,
// while class_list_ is replaced at the next start.
void CVekLoginSrvMgr::StopLoginService() {
  window_.Destroy();
  started_.store(0);
}

std::vector<std::u16string> CVekLoginSrvMgr::ClassList() const {
  std::lock_guard<std::mutex> hold(classes_lock_);
  return class_list_;
}

std::vector<std::u16string> CVekLoginSrvMgr::RegisteredClasses() const {
  std::lock_guard<std::mutex> hold(classes_lock_);
  // A copy, so the caller can walk it without the lock while commands 1401 and 1402 change the
  // original.
  return {registered_classes_.begin(), registered_classes_.end()};
}

void CVekLoginSrvMgr::FillNotice(AccountNoticeRecord* notice, IVekAccountW* account) {
  if (notice == nullptr || account == nullptr) return;
  IVekAccountW* detailed = nullptr;
  // An account of type 1 offers the detail getters itself; another type is asked for them through
  // QueryInterface, where a negative result means that it has none.
  if (account->GetType() == 1) {
    detailed = account;
  } else {
    void* out = nullptr;
    if (account->QueryInterface(&kDetailedAccountIid, &out) < 0) out = nullptr;
    detailed = static_cast<IVekAccountW*>(out);
  }
  // Without the detailed interface nothing is filled in, not even the user name and type, which
  // would come from `account` itself.
  if (detailed == nullptr) return;
  UserAccountRecord& a = notice->account;
  platform::CopyToArray(TextOrEmpty(detailed->GetAccountId()), a.account_id, 128);
  platform::CopyToArray(TextOrEmpty(account->GetUserName()), a.user_name, 128);
  platform::CopyToArray(TextOrEmpty(account->GetNickName()), a.nickname, 128);
  platform::CopyToArray(TextOrEmpty(detailed->GetCookieText()), a.cookie_text, 1024);
  platform::CopyToArray(TextOrEmpty(detailed->GetCookieValue1()), a.first_cookie, 1024);
  platform::CopyToArray(TextOrEmpty(detailed->GetCookieValue2()), a.second_cookie, 1024);
  platform::CopyToArray(TextOrEmpty(detailed->GetFurtherText()), a.further_text, 1024);
  platform::CopyToArray(TextOrEmpty(detailed->GetHeadImage()), a.head_image, 260);
  notice->account_type = account->GetType();
}

AccountNoticeRecord CVekLoginSrvMgr::MakeNotice(int32_t kind) {
  // The fields not set here stay 0, so without a current account the notice still carries its size
  // and kind. A `value` of 0 matters too, as BroadcastNotice gives -1 a meaning of its own.
  AccountNoticeRecord notice{};
  notice.size = sizeof notice;
  notice.kind = kind;
  FillNotice(&notice, window_.current_account());
  return notice;
}

void CVekLoginSrvMgr::BroadcastNotice(const AccountNoticeRecord& notice) {
  std::vector<std::u16string> targets;
  {
    // Both lists are copied under the lock and the sending is done without it: each send may wait
    // up to its timeout, and registering a class meanwhile needs the same lock.
    std::lock_guard<std::mutex> hold(classes_lock_);
    targets = class_list_;
    targets.insert(targets.end(), registered_classes_.begin(), registered_classes_.end());
  }
  // One lookup per distinct name: a long "WndList" may repeat a name many
  // times, and every repetition is still sent to.
  std::map<std::u16string, VekHwnd> found;
  for (const std::u16string& name : targets) {
    auto it = found.find(name);
    if (it == found.end()) it = found.emplace(name, VekFindWindow(name.c_str(), nullptr)).first;
    const VekHwnd target = it->second;
    // A name without a window is stored as 0, so it too is looked up only once per broadcast.
    if (target == 0) continue;
    VekSendCopyData(target, 0, kLoginAccountNotice, &notice, sizeof notice, kSendTimeoutMs,
                    nullptr);
  }
  CLoginSharedState& state = CLoginSharedState::Get();
  const int32_t kind = notice.kind;
  // The order of the tests counts: a `value` of -1 clears the pending flag before the kinds that
  // would set it are looked at. kNoticeSignedInTray sets the flag anew rather than clearing it, so
  // the sign-in stays pending until a later notice ends it.
  if (kind == kNoticeSignedIn) {
    const VekHwnd mgr = VekFindWindow(kExpLoginMgrClass, nullptr);
    if (mgr != 0)
      VekSendCopyData(mgr, 0, kLoginExpMgrSignedIn, nullptr, 0, kSendTimeoutMs, nullptr);
    state.set_pending(0);
  } else if (notice.value == -1 || kind == kNoticeSignInFailed || kind == kNoticeExpSignInFailed ||
             kind == kNoticeSignedOut) {
    state.set_pending(0);
  } else if (kind == kNoticeSignInStarted || kind == kNoticeSignedInTray) {
    state.MarkPending();
  }
  // A kNoticeSignInFailed with value -1 leaves fast_dialog as it was; kNoticeExpSignInFailed sets
  // it to -1 whatever the value.
  if (kind == kNoticeExpSignInFailed || (kind == kNoticeSignInFailed && notice.value != -1)) {
    state.set_fast_dialog(-1);
  }
}

void CVekLoginSrvMgr::BroadcastKind(int32_t kind, int32_t number) {
  AccountNoticeRecord notice = MakeNotice(kind);
  notice.number = number;
  BroadcastNotice(notice);
}

int32_t CVekLoginSrvMgr::OnLoginSucceeded(IVekAccountW*, intptr_t) {
  // From here on a plain sign-in request for a signed-in account repeats the notice instead of
  // signing in again.
  signed_in_.store(1);
  // With a tray window and no suite event the tray kind is sent, which keeps the sign-in pending;
  // in the other cases kNoticeSignedIn goes out and clears it. The parameters are not used: the
  // account in the notice is the window's current one.
  const bool tray_first =
      WindowExists(kTrayClass) && !platform::NamedEvent::Exists(kSuiteSignInEvent);
  BroadcastKind(tray_first ? kNoticeSignedInTray : kNoticeSignedIn);
  return 0;
}

int32_t CVekLoginSrvMgr::OnLoginFailed(intptr_t, intptr_t value, intptr_t, intptr_t second_value) {
  AccountNoticeRecord notice = MakeNotice(kNoticeSignInFailed);
  notice.value = static_cast<int32_t>(value);
  notice.second_value = static_cast<int32_t>(second_value);
  BroadcastNotice(notice);
  return 0;
}

int32_t CVekLoginSrvMgr::OnExpLoginResult(int32_t success, int32_t error_code) {
  if (success != 0) {
    // The tray test of OnLoginSucceeded is not made here, so this result always clears the pending
    // flag.
    BroadcastKind(kNoticeSignedIn);
    CLoginSharedState::Get().set_fast_dialog(1);
  } else {
    AccountNoticeRecord notice = MakeNotice(kNoticeExpSignInFailed);
    notice.value = error_code;
    BroadcastNotice(notice);
    CLoginSharedState::Get().set_fast_dialog(-1);
  }
  return 0;
}

int32_t CVekLoginSrvMgr::LoginDialog(const LoginRequestRecord& record) {
  if (!window_.loaded()) return 0;
  const std::u16string key = ArrayText(record.product_key);
  const std::u16string text = ArrayText(record.text);
  // The record has one text for two uses: the flag decides whether it is passed as the title or as
  // the other text, and the unused one is null.
  const bool is_title = (record.flags & kLoginFlagTextIsTitle) != 0;
  return window_.OpenLoginPage(record.parent_window, key.c_str(), is_title ? nullptr : text.c_str(),
                               is_title ? text.c_str() : nullptr);
}

int32_t CVekLoginSrvMgr::OnLoginRequest(const void* bytes, uint32_t size) {
  if (started_.load() == 0) return 0;
  // Starting the installer does not end the request; the sign-in is still tried. With a null
  // parameter LaunchInstaller holds to its 60-second pause, so repeated requests do not start it
  // again and again.
  if (IsPackageNeeded()) LaunchInstaller(nullptr);
  LoginRequestRecord record;
  // The size must match exactly here, while a command record may be shorter.
  if (bytes == nullptr || size != sizeof record) return 0;
  std::memcpy(&record, bytes, sizeof record);
  // Marked before the library is called, so ShowLogin in other processes already holds back; the
  // end of this method takes it back when the result is 0.
  CLoginSharedState::Get().MarkPending();
  const int32_t flags = record.flags;
  const std::u16string key = ArrayText(record.product_key);
  int32_t result = 0;
  // The choice goes from strong to weak: the forced dialog, then the dialog flag, and only without
  // both the state of the restored account.
  if ((flags & kLoginFlagForceDialog) != 0) {
    result = LoginDialog(record);
  } else if ((flags & kLoginFlagDialog) != 0) {
    result = record.dialog_bit != 0 ? LoginDialog(record) : 0;
  } else {
    window_.RestoreAccount();
    IVekAccountW* account = window_.current_account();
    const int32_t state = account != nullptr ? account->GetState() : 0;
    if (account != nullptr && (state == kAccountStateSignedIn || state == kAccountStateSigningIn)) {
      // For an account signed in already, only the notice is repeated. `result` stays 0, so the
      // pending flag is cleared at the end.
      if (signed_in_.load() != 0) {
        OnLoginSucceeded(nullptr, kRebroadcastData);
      } else if (account->GetAutoLogin() != 0 && record.silent != 0) {
        BroadcastKind(kNoticeSignInStarted);
        result = window_.SignInForProduct(key.c_str());
      }
    } else if ((flags & kLoginFlagSuiteChannel) != 0) {
      // The start is announced before the library is called, so that other windows hear of it
      // ahead of any result.
      BroadcastKind(kNoticeSignInStarted, kSuiteChannelNumber);
      result = window_.SignInSuite();
    } else if (record.silent != 0 && account != nullptr && account->GetAutoLogin() != 0) {
      BroadcastKind(kNoticeSignInStarted);
      result = window_.SignInForProduct(key.c_str());
    } else if (record.dialog_bit != 0) {
      // Reached only when the flags lack kLoginFlagDialog while dialog_bit is set. ShowLogin
      // derives the one from the other, so its own records do not get here.
      result = LoginDialog(record);
    }
  }
  if (result == 0) CLoginSharedState::Get().set_pending(0);
  return result;
}

int32_t CVekLoginSrvMgr::OnLogoutRequest(const void* bytes, uint32_t) {
  // The bytes are tested for null but not read: the current account is signed out whichever
  // product asked.
  if (bytes == nullptr) return 0;
  window_.SignOutAccount();
  signed_in_.store(0);
  BroadcastKind(kNoticeSignedOut);
  return 0;
}

int32_t CVekLoginSrvMgr::OnStateRequest(const void*, uint32_t) {
  if (!window_.loaded()) return 0;
  window_.RestoreAccount();
  IVekAccountW* account = window_.current_account();
  if (account == nullptr) return 0;
  const int32_t state = account->GetState();
  // Counts as yes also for an account that is not signed in but has automatic sign-in set.
  return account->GetAutoLogin() != 0 || state == kAccountStateSignedIn ||
                 state == kAccountStateSigningIn
             ? 1
             : 0;
}

int32_t CVekLoginSrvMgr::SendAccountToTray(IVekAccountW* account) {
  if (account == nullptr || !window_.loaded() || account->GetState() != kAccountStateSignedIn) {
    return 0;
  }
  const VekHwnd tray = VekFindWindow(kTrayClass, nullptr);
  if (tray == 0) return 0;
  // Sent straight to the tray window instead of through BroadcastNotice, so other windows hear
  // nothing and the pending flag stays as it is.
  AccountNoticeRecord notice{};
  notice.size = sizeof notice;
  notice.kind = kNoticeSignedInTray;
  FillNotice(&notice, account);
  VekSendCopyData(tray, 0, kLoginAccountNotice, &notice, sizeof notice, kSendTimeoutMs, nullptr);
  return 1;
}

int32_t CVekLoginSrvMgr::RunUserCentre(const CommandRequestRecord& record) {
  const std::u16string text = ArrayText(record.text);
  const std::u16string parameter = platform::FormatW(
      u"%s:%s| %s:%s| %s:%d| %s:%d|", u"s_exepath", kUserCentreProgram, u"s_argument", text.c_str(),
      u"n_isnotquiet", static_cast<int32_t>(record.data), u"n_parentwnd", record.value);
  const std::u16string program = GetInstallFolder(platform::ModuleFileName(kUserCentreProgram));
  if (!program.empty() && platform::FileExists(program)) {
    // The text of the other process becomes one argument, never several.
    const std::u16string arguments = text.empty() ? std::u16string() : OutsideArgument(u"", text);
    return LaunchProgram(arguments.c_str(), program.c_str());
  }
  // A parameter that is not null bypasses the 60-second pause of LaunchInstaller, so each such
  // command starts it while the package is needed.
  if (IsPackageNeeded()) LaunchInstaller(parameter.c_str());
  return 0;
}

// The credential text is "name|credential|automatic sign-in|remember": the
// third piece gives the automatic sign-in flag (applied to the account after
// the sign-in and sent as its property 200), the fourth whether the library
// keeps the credential (account operation 17).
int32_t CVekLoginSrvMgr::CredentialSignIn(const CommandRequestRecord& record) {
  const std::vector<std::u16string> pieces = SplitPieces(ArrayText(record.text));
  // All four pieces are required, and SplitPieces drops an empty last one: "n|c|1|" gives three
  // and is refused. The pending flag must be cleared here because command 1730 set it just before
  // the call.
  if (pieces.size() < 4) {
    CLoginSharedState::Get().set_pending(0);
    return 0;
  }
  const int32_t auto_login = ParseFlag(pieces[2]);
  const int32_t remember = ParseFlag(pieces[3]);
  BroadcastKind(kNoticeSignInStarted);
  const std::u16string key = ArrayText(record.product_key);
  window_.SignInWithCredential(auto_login, key.c_str(), pieces[0].c_str(), pieces[1].c_str(),
                               remember);
  // Says only that the sign-in was handed over; its outcome arrives later as an account event.
  return 1;
}

int32_t CVekLoginSrvMgr::OnCommandRequest(const void* bytes, uint32_t size) {
  CommandRequestRecord record;
  if (bytes == nullptr) return 0;
  // A shorter record is read as far as it goes; the rest counts as 0.
  std::memset(&record, 0, sizeof record);
  std::memcpy(&record, bytes, std::min<size_t>(size, sizeof record));
  const std::u16string key = ArrayText(record.product_key);
  const bool suite = platform::EqualsNoCase(key, kProductSuite);
  switch (record.command) {
    case 10: {
      const VekHwnd mgr = VekFindWindow(kExpLoginMgrClass, nullptr);
      if (mgr != 0) {
        // The size includes the closing NUL: the key "tolv" is sent as (4 + 1) * 2 = 10 bytes.
        VekSendCopyData(mgr, 0, kLoginExpMgrSignedIn, key.c_str(),
                        static_cast<uint32_t>((key.size() + 1) * sizeof(char16_t)), kSendTimeoutMs,
                        nullptr);
      }
      return 0;
    }
    case 1729:
      CLoginSharedState::Get().MarkPending();
      // The page needs the loaded library, but the reply is 0 either way.
      if (window_.loaded()) window_.OpenRegisterPage(record.data, key.c_str());
      return 0;
    case 1730:
      if (IsPackageNeeded()) LaunchInstaller(nullptr);
      CLoginSharedState::Get().MarkPending();
      return CredentialSignIn(record);
    case 1400:
      return RunUserCentre(record);
    case 1401: {
      std::lock_guard<std::mutex> hold(classes_lock_);
      // Registered names add to class_list_; a window named in both gets each notice twice.
      registered_classes_.insert(ArrayText(record.text));
      return 1;
    }
    case 1402: {
      std::lock_guard<std::mutex> hold(classes_lock_);
      // One removal is enough however often the name was registered, and an unknown name changes
      // nothing; the reply is 1 in both cases.
      registered_classes_.erase(ArrayText(record.text));
      return 1;
    }
    case 1727:
      // CVekLoginMgr::Command marks the sign-in as pending before it sends this code, and the
      // account follows to the tray only if it is signed in.
      return suite ? SendAccountToTray(window_.current_account()) : 0;
    case 1728:
      return suite ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace tolvid
