/*
 * Runs the login session of one product: Start brings up the window and timers, SignIn stores the
 * account and starts the login task, and OnSignInResult applies the outcome. Work runs inside the
 * gate, which lets Stop wait for other threads before it tears down. signing_in_ admits one
 * sign-in at a time, and a session counts as open while sign_in_event_ exists. Award, privilege
 * and profile calls need an open session and are passed on to tasks or to delayed timer handlers.
 */
#include "instance/vek_exp_login_impl.h"

#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "core/global_property_cache.h"
#include "core/notify.h"
#include "core/timer_handlers.h"
#include "core/timer_pass_day.h"
#include "core/timer_track.h"
#include "core/user_info_data.h"
#include "flows/flow_requests.h"
#include "instance/process_objects.h"
#include "net/cookie_params_mode.h"
#include "net/jx_task_mgr.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "stores/cdn_task_data.h"
#include "stores/profile_list.h"
#include "stores/today_priv_status.h"
#include "stores/today_task_status.h"
#include "support/install_paths.h"
#include "support/share_data.h"

namespace tolvid {

namespace {

constexpr char16_t kTolvKey[] = u"tolv";
constexpr char16_t kCookieIni[] = u"tolvid.ini";
constexpr char16_t kCookieSection[] = u"AddCookie";
constexpr char16_t kCookieKey[] = u"adddate";
constexpr char16_t kNickIni[] = u"Config\\tolvId\\NickName\\NickNameCfg.ini";
constexpr char16_t kNickSection[] = u"UserOrNick";
constexpr char16_t kLoginMgrClass[] = u"JxVekLoginMgrWnd";
constexpr uint32_t kLoginMgrTimeoutMs = 1000;
// Pending award left by another process: task, reply window, reply code.
constexpr int32_t kPendingTaskId = 1002;
constexpr int32_t kPendingWindowId = 1003;
constexpr int32_t kPendingCodeId = 1004;
// Longest host text read from a pointer (names, values, folders).
constexpr size_t kMaxHostText = 4096;

// year * 365 + month * 30 + day of the local date; only compared.
int32_t TodayDayNumber() {
  // The number is approximate, since a month counts as 30 days: 31 January and 1 February both add
  // 61 to the year part, while 31 December to 1 January is a step of 5.
  const platform::LocalTime now = platform::LocalTimeNow();
  return now.year * 365 + now.month * 30 + now.day;
}

// The data folder itself is created when missing, so the date can be written
// on a first sign-out.
std::u16string CookieIniPath() {
  const std::u16string folder = GetUserDataFolder();
  return folder.empty() ? std::u16string() : platform::PathAppend(folder, kCookieIni);
}

// Saturates instead of wrapping, so a sum above 2147483647 stays at that value.
int32_t ClampToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The leading decimal integer of a text (blanks, optional sign, digits),
// clamped to 32 bits; 0 when there is none.
int32_t LeadingInt(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  // One sign at most is taken: "-12" gives -12, but "+-3" gives 0 because the second sign is not a
  // digit.
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Stops long before 64 bits could overflow, and the clamp below settles the result anyway:
    // "99999999999" stops at 9999999999 and returns 2147483647.
    if (value > int64_t{1} << 32) break;
  }
  return ClampToInt32(negative ? -value : value);
}

// The length is bounded by the capacity because a full array may hold no terminator.
std::u16string ArrayText(const char16_t* array, size_t capacity) {
  return std::u16string(array, platform::BoundedLength(array, capacity));
}

// Null becomes an empty text, so callers need no check of their own before storing the result.
std::u16string HostText(const char16_t* text) {
  return text == nullptr ? std::u16string()
                         : std::u16string(text, platform::BoundedLength(text, kMaxHostText));
}

CTimerHandlerFactory* Factory() { return TimerHandlerFactory().Get(); }

}  // namespace

CVekExpLoginImpl::CVekExpLoginImpl(std::u16string product_key)
    : product_key_(std::move(product_key)) {}

CVekExpLoginImpl::~CVekExpLoginImpl() = default;

// The open event itself is the signed-in flag. The lock is needed because sign-in results and
// sign-outs replace the pointer from other calls.
bool CVekExpLoginImpl::signed_in() const {
  std::lock_guard<std::mutex> guard(state_lock_);
  return sign_in_event_ != nullptr;
}

int32_t CVekExpLoginImpl::Start(const char16_t* product_key, int32_t reserved) {
  // Stop shuts the gate for good, so an instance that was stopped cannot be started again; a new
  // one is needed.
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  if (reserved != 0 || product_key == nullptr || product_key[0] == u'\0') return 0;
  // One Start at a time; a started instance refuses.
  int32_t idle = 0;
  if (!started_.compare_exchange_strong(idle, 1)) return 0;
  // Other threads may read the key already (the registry gave the instance
  // the same key); it is only written when it differs.
  if (product_key_ != product_key) product_key_ = product_key;
  // The process-wide objects are counted per started instance: another
  // product's Stop leaves them alone while this one runs.
  if (CProcessObjects::Get().Acquire() == 0) {
    window_.Destroy();
    started_.store(0);
    return 0;
  }
  CGlobalPropertyCache::GetInstance().Clear();
  window_.SetProductKey(product_key_);
  // A weak reference: the window is a member of this object, and a strong one would make the
  // instance keep itself alive.
  window_.SetKeepAlive(weak_from_this());
  // A window that cannot be made leaves the property store and the network
  // module loaded (uncounted): the next Start reuses them, and other
  // instances of the process may be using them.
  if (window_.Create() == 0) {
    CProcessObjects::Get().Abandon();
    started_.store(0);
    return 0;
  }
  window_.Publish();
  timer_mgr_.Init(product_key_.c_str());
  // Stored last, when the window is published and the timers have their key. Stop tears down only
  // when it finds this value.
  started_.store(2);
  return 1;
}

void CVekExpLoginImpl::Stop() {
  // After this no other thread is inside and none can enter: the window,
  // the timers and the process-wide objects are torn down undisturbed, and
  // no lock is held while the network module's thread is joined.
  gate_.ShutAndDrain();
  // Only the call that takes the 2 away goes on. A second Stop, or one on an instance whose start
  // failed, returns here, which keeps Release matched to one successful Acquire.
  if (started_.exchange(0) != 2) return;
  window_.Destroy();
  timer_mgr_.Clear();
  // The last started instance of the process shuts the network module down
  // (joining its thread), deletes the task manager with every task and
  // releases the property store; with other instances running, nothing of
  // theirs goes.
  CProcessObjects::Get().Release();
}

int32_t CVekExpLoginImpl::SetValue(int32_t code, intptr_t value, int32_t id) {
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  switch (code) {
    case kValueTaskSwitch:
    case kValuePrivSwitch: {
      if (!started()) return 0;
      const std::u16string key =
          platform::FormatW(u"%s.%d.%d", product_key_.c_str(), code, static_cast<int>(id));
      CGlobalPropertyCache::GetInstance().SetTextValue(
          key.c_str(), platform::ToWide(static_cast<int32_t>(value)));
      // The switch is remembered in the cache even before sign-in; the day's stores are touched
      // only while a session is open.
      if (!signed_in()) return 1;
      if (code == kValueTaskSwitch) {
        if (CTodayTaskStatus* store = TodayTaskStatusStores().GetOrCreate(product_key_)) {
          store->SetAvailable(id, store->IsTaskAvailable(id));
        }
      } else if (CTodayPrivStatus* store = TodayPrivStatusStores().GetOrCreate(product_key_)) {
        store->RefreshSwitch(id);
      }
      return 1;
    }
    case kValueDataFolder: {
      // For this code the value carries a pointer to text, not a number, so zero is a null pointer
      // and is refused.
      if (value == 0) return 0;
      const std::u16string key = product_key_ + u".PROPERTY_GLOBAL_CACHE_PATH";
      CGlobalPropertyCache::GetInstance().SetTextValue(
          key.c_str(), HostText(reinterpret_cast<const char16_t*>(value)));
      return 1;
    }
    case kValuePrivGranted: {
      if (!started() || !signed_in()) return 0;
      CTodayPrivStatus* store = TodayPrivStatusStores().GetOrCreate(product_key_);
      if (store == nullptr) return 0;
      // Success means marked and announced: without the announcing handler
      // nothing is marked, and a privilege the store does not hold is not
      // announced.
      CTimerHandlerFactory* factory = Factory();
      CTimerHandler* handler = factory ? factory->NewLocalGetPriv(id) : nullptr;
      if (handler == nullptr) return 0;
      // The handler is made first so that a failed allocation or lookup marks nothing. Until
      // AddHandler takes it, it belongs to this method and must be deleted when the marking fails.
      if (store->MarkGot(id, CUserInfoData::GetServerTime(product_key_.c_str())) == 0) {
        delete handler;
        return 0;
      }
      handler->set_owned(true);
      return timer_mgr_.AddHandler(11, 5, handler);
    }
    default:
      return 0;
  }
}

// No value can be read through this call; the output pointer is left untouched.
int32_t CVekExpLoginImpl::GetValue(int32_t, void*) { return 0; }

// The handler comes from a lookup that takes no product key, so after a reset it has to be told
// again which product it works for.
void CVekExpLoginImpl::ResetTrackHandler() {
  if (CTimerTrack* track = TimerTrackHandler().Get()) {
    track->Reset();
    track->set_product_key(product_key_);
  }
}

int32_t CVekExpLoginImpl::SignIn(const UserAccountRecord& record, int32_t) {
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  if (!started()) return 0;
  if (signed_in()) return 1;
  if (signing_in_.load() != 0) return 0;

  const int32_t today = TodayDayNumber();
  const int32_t added =
      platform::GetPrivateProfileInt(kCookieSection, kCookieKey, 0, CookieIniPath());
  // Cookie mode goes on when the stored day number is less than 7 away from today's. With 738860
  // for today, a stored 738855 differs by 5 and turns it on; a missing entry reads as 0 and is far
  // too distant.
  if (std::abs(static_cast<int64_t>(today) - added) < 7) SetCookieParamsModeOn();

  CJXTaskMgr* mgr = GetTaskMgr();
  IJXTask* task = mgr != nullptr ? mgr->GetTask(product_key_.c_str(), kTaskLoginExp) : nullptr;
  // The task is looked up before signing_in_ is claimed, so this exit has no claim to undo.
  if (task == nullptr) return 0;
  int32_t idle = 0;
  // Two threads may both pass the earlier test of signing_in_; this exchange lets one of them
  // through, and only that one stores its account.
  if (!signing_in_.compare_exchange_strong(idle, 1)) return 0;

  ResetTrackHandler();
  window_.Publish();

  UserInfo info;
  info.account_type = record.account_type;
  info.account_id = ArrayText(record.account_id, std::size(record.account_id));
  info.user_name = ArrayText(record.user_name, std::size(record.user_name));
  info.nickname = ArrayText(record.nickname, std::size(record.nickname));
  info.cookie_text = ArrayText(record.cookie_text, std::size(record.cookie_text));
  info.first_cookie = ArrayText(record.first_cookie, std::size(record.first_cookie));
  info.second_cookie = ArrayText(record.second_cookie, std::size(record.second_cookie));
  info.further_text = ArrayText(record.further_text, std::size(record.further_text));
  info.head_image = ArrayText(record.head_image, std::size(record.head_image));
  // Must be stored before the task starts, because OnSignInResult reads the account back from here
  // to fill the shared properties.
  CUserInfoData::GetInstance().SetUserInfo(product_key_.c_str(), info);

  // A return of 1 means the task was started, not that the user is signed in. signing_in_ stays 1
  // until a sign-in result or a sign-out clears it.
  if (task->Start(product_key_.c_str(), 0) == kStartHandedOver) return 1;
  signing_in_.store(0);
  return 0;
}

// The status is written outside the lock and only if an event was really open, so closing twice
// does not write it twice. Callers pass false when a new event follows at once.
void CVekExpLoginImpl::CloseSignInEvent(bool set_status) {
  bool was_open = false;
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    was_open = sign_in_event_ != nullptr;
    sign_in_event_.reset();
  }
  if (was_open && set_status) SetIntProperty(product_key_, u"login_status", 0);
}

void CVekExpLoginImpl::ApplyNicknameOverride(const std::u16string& account_id) {
  // Empty without an install folder.
  const std::u16string path = GetInstallFolder(kNickIni);
  if (path.empty() || !platform::FileExists(path)) return;
  const int name_type = platform::GetPrivateProfileInt(kNickSection, u"nametype", -1, path);
  // 24 code units plus the terminator.
  const std::u16string user_id =
      platform::GetPrivateProfileString(kNickSection, u"userid", u"", 25, path);
  // The configured name applies to one account only. An empty user id is refused first, so an
  // account without an id cannot match an entry that lacks one.
  if (user_id.empty() || user_id != account_id || name_type != 1) return;
  const std::u16string nickname =
      platform::GetPrivateProfileString(kNickSection, u"nickname", u"", 25, path);
  if (nickname.empty()) return;
  // These two always belong to the suite's own product.
  SetTextProperty(kTolvKey, u"real_nikename", nickname);
  SetTextProperty(kTolvKey, u"nike_name", nickname);
}

void CVekExpLoginImpl::TakePendingAward() {
  int32_t task_id = 0;
  GetIntById(kPendingTaskId, &task_id);
  // An id of 1000 or less means no award is waiting, and the other two slots are then left as they
  // are.
  if (task_id <= 1000) return;
  int32_t window = 0;
  int32_t code = 0;
  // Each slot is zeroed around its reading so that a later sign-in does not take the same award
  // again.
  SetIntById(kPendingTaskId, 0);
  GetIntById(kPendingWindowId, &window);
  SetIntById(kPendingWindowId, 0);
  GetIntById(kPendingCodeId, &code);
  SetIntById(kPendingCodeId, 0);
  {
    // These fields let OnAwardResult recognise the result of this award and answer the window that
    // asked for it.
    std::lock_guard<std::mutex> guard(state_lock_);
    pending_task_ = task_id;
    pending_reply_window_ = static_cast<VekHwnd>(window);
    pending_reply_code_ = code;
  }
  CTimerHandlerFactory* factory = Factory();
  if (CTimerHandler* handler =
          factory ? factory->NewDelayAddExp(task_id, code, static_cast<VekHwnd>(window), 0)
                  : nullptr) {
    handler->set_owned(true);
    timer_mgr_.AddHandler(9, 10, handler);
  }
}

void CVekExpLoginImpl::NotifyLoginManager(bool success, int32_t error_code) {
  // Only this one product, compared without regard to case, reports its sign-in to the login
  // manager's window.
  if (!platform::EqualsNoCase(product_key_, kTolvKey)) return;
  const VekHwnd target = VekFindWindow(kLoginMgrClass, nullptr);
  if (target == 0) return;
  ExpLoginResultRecord result{};
  result.size = sizeof(result);
  result.success = success ? 1 : 0;
  result.error_code = success ? 0 : error_code;
  // The timeout limits how long an unresponsive receiver can hold up the thread that delivers the
  // sign-in result.
  VekSendCopyData(target, 0, kLoginMgrExpLoginResult, &result, sizeof(result), kLoginMgrTimeoutMs,
                  nullptr);
}

int32_t CVekExpLoginImpl::OnSignInResult(const SignInResultRecord* record) {
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  if (record == nullptr) return 0;
  const bool success = record->success != 0;
  if (success) {
    // An older event is closed without writing login_status, which is set to 1 just below; readers
    // of the property see no 0 in between.
    CloseSignInEvent(false);
    {
      // The event is created before the lock is taken, so state_lock_ covers no more than the
      // exchange of the pointer.
      auto event =
          platform::NamedEvent::Create(platform::FormatW(kSignInEventFormat, product_key_.c_str()));
      std::lock_guard<std::mutex> guard(state_lock_);
      sign_in_event_ = std::move(event);
    }
    SetIntProperty(product_key_, u"login_status", 1);

    UserInfo info;
    const bool has_user = CUserInfoData::GetInstance().GetUserInfo(product_key_.c_str(), &info);
    if (has_user) {
      // The inner scope ends the batch before the nickname override writes its own values.
      CSharePropertyBatch batch;
      SetTextProperty(product_key_, u"user_name", info.user_name);
      SetTextProperty(product_key_, u"nike_name", info.nickname);
      SetTextProperty(product_key_, u"zid", info.account_id);
      SetTextProperty(product_key_, u"head_image", info.head_image);
      SetIntProperty(product_key_, u"account_type", info.account_type);
      SetTextProperty(product_key_, u"real_email", info.user_name);
      SetTextProperty(product_key_, u"real_username", info.nickname);
    }
    // Runs after the account's names are written, so that for the suite's own product the
    // configured nickname replaces nike_name. Without a stored user the account id is empty and
    // nothing is overridden.
    ApplyNicknameOverride(info.account_id);

    if (CTimerTrack* track = TimerTrackHandler().Get()) {
      // This handler and the next come from shared lookups and must outlive their registration
      // here, so the timer manager is told not to own them. The factory's handlers below are made
      // for this manager and go with it.
      track->set_owned(false);
      timer_mgr_.AddHandler(1, 60, track);
    }
    if (CTimerPassDay* pass_day = TimerPassDayHandler().Get()) {
      pass_day->set_owned(false);
      timer_mgr_.AddHandler(2, 60, pass_day);
    }
    CTimerHandlerFactory* factory = Factory();
    if (CTimerHandler* vip = factory ? factory->NewVipZuan() : nullptr) {
      vip->set_owned(true);
      // With an interval of 0 the handler is due at once, so a tick is posted instead of waiting
      // for the window's timer.
      if (timer_mgr_.AddHandler(10, 0, vip) != 0 && window_.hwnd() != 0) window_.PostTickNow();
    }
    if (CTimerHandler* upgrade = factory ? factory->NewUpgradeScore() : nullptr) {
      // Registration under id 0 already makes the manager the owner, as the cleanup in
      // AddTimerHandler also assumes, so set_owned is not called.
      timer_mgr_.AddHandler(0, 30, upgrade);
    }
    TakePendingAward();
    window_.Publish();
    window_.StartTimer();
    // Cleared after the event is set, so that a later SignIn is answered by signed_in() and starts
    // no second login.
    signing_in_.store(0);
  } else {
    timer_mgr_.Clear();
    ResetTrackHandler();
    ResetProductProperties(product_key_);
    // Find is used in place of GetOrCreate so that no profile list is made merely to be emptied.
    if (CProfileList* profile = ProfileListStores().Find(product_key_)) profile->ClearProfile();
    signing_in_.store(0);
  }
  NotifyLoginManager(success, record->error_code);
  return 1;
}

void CVekExpLoginImpl::SignOut(int32_t reason) {
  CCallGate::Scope entered(gate_);
  if (!entered) return;
  if (!started()) return;
  window_.Publish();
  ResetProductProperties(product_key_);
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    pending_task_ = 0;
    pending_reply_code_ = 0;
    pending_reply_window_ = 0;
  }
  SignOutRecord record{};
  record.size = sizeof(record);
  // Has to be read before OnSignOut closes the event; after that it would report "not signed in"
  // for every sign-out.
  record.was_not_signed_in = signed_in() ? 0 : 1;
  record.reason = reason;
  platform::CopyToArray(product_key_, record.product_key, std::size(record.product_key));
  UserInfo info;
  if (CUserInfoData::GetInstance().GetUserInfo(product_key_.c_str(), &info)) {
    platform::CopyToArray(info.account_id, record.account_id, std::size(record.account_id));
  }
  // The session is closed before the broadcast, so receivers find the instance signed out. This
  // enters the gate a second time on the same thread, which the gate permits.
  OnSignOut(&record);
  if (reason != kQuietMarker) window_.Broadcast(kNotifySignOut, &record, sizeof(record));

  if (IsCookieParamsModeOn()) {
    const int32_t today = TodayDayNumber();
    const std::u16string path = CookieIniPath();
    const int32_t added = platform::GetPrivateProfileInt(kCookieSection, kCookieKey, 0, path);
    // The date is renewed only when it is more than 7 away, so frequent sign-outs do not keep
    // pushing it forward: a stored 738855 stays at 738860 and is replaced at 738863.
    if (std::abs(static_cast<int64_t>(today) - added) > 7) {
      platform::WritePrivateProfileString(kCookieSection, kCookieKey, platform::ToWide(today),
                                          path);
    }
  }
}

int32_t CVekExpLoginImpl::OnSignOut(const SignOutRecord* record) {
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  if (record == nullptr) return 0;
  timer_mgr_.Clear();
  window_.StopTimer();
  ResetTrackHandler();
  // Sets login_status to 0 only if a session was open.
  CloseSignInEvent(true);
  if (CProfileList* profile = ProfileListStores().Find(product_key_)) profile->ClearProfile();
  // This also releases a sign-in that still waits for its result, so that a new SignIn is
  // accepted.
  signing_in_.store(0);
  return 1;
}

int32_t CVekExpLoginImpl::OnAwardResult(const AwardResultRecord* record) {
  CCallGate::Scope entered(gate_);
  if (!entered || record == nullptr) return 1;
  int32_t task_id = 0;
  int32_t reply_code = 0;
  VekHwnd reply_window = 0;
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    // Matching and clearing happen under one lock, so of two results for the same task only the
    // first is answered. Results for other tasks leave the waiting award in place.
    if (pending_task_ == 0 || pending_reply_window_ == 0 || record->task_id != pending_task_) {
      return 1;
    }
    task_id = pending_task_;
    reply_code = pending_reply_code_;
    reply_window = pending_reply_window_;
    pending_task_ = 0;
    pending_reply_window_ = 0;
  }
  // The handler queued when the award was taken is replaced by one that carries the real outcome:
  // 0 for a positive result, -1 for anything else.
  timer_mgr_.RemoveDelayedAward();
  CTimerHandlerFactory* factory = Factory();
  if (CTimerHandler* handler = factory ? factory->NewDelayAddExp(task_id, reply_code, reply_window,
                                                                 record->result > 0 ? 0 : -1)
                                       : nullptr) {
    handler->set_owned(true);
    timer_mgr_.AddHandler(9, 10, handler);
  }
  return 1;
}

int32_t CVekExpLoginImpl::Broadcast(uint32_t code, const void* record, uint32_t size) {
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  return window_.Broadcast(code, record, size);
}

int32_t CVekExpLoginImpl::AddTimerHandler(int32_t id, int32_t interval, CTimerHandler* handler) {
  if (handler == nullptr) return 0;
  CCallGate::Scope entered(gate_);
  if (!entered) {
    // Not registered: a handler the manager would have owned is ours to end.
    if (id == 0 || handler->owned()) delete handler;
    return 0;
  }
  return timer_mgr_.AddHandler(id, interval, handler);
}

int32_t CVekExpLoginImpl::HasLevelChange() {
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  return timer_mgr_.HasLevelChange();
}

void CVekExpLoginImpl::TickTimers() {
  CCallGate::Scope entered(gate_);
  // Timer work starts tasks: it runs only while this instance counts as a
  // user of the task manager.
  if (!entered || !started()) return;
  timer_mgr_.Tick();
}

int32_t CVekExpLoginImpl::PostTickNow() {
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  return window_.PostTickNow();
}

int32_t CVekExpLoginImpl::RefreshScore() {
  CCallGate::Scope entered(gate_);
  if (!entered || !started()) return 0;
  CJXTaskMgr* mgr = GetTaskMgr();
  IJXTask* task = mgr != nullptr ? mgr->GetTask(product_key_.c_str(), kTaskGetUserScore) : nullptr;
  if (task == nullptr) return 0;
  // The outcome of this refresh goes to no one here, so a callback set by an earlier user of the
  // task is removed first.
  task->SetCallback(nullptr);
  return task->Start(product_key_.c_str(), 2) == kStartHandedOver ? 1 : 0;
}

int32_t CVekExpLoginImpl::RecheckCatalogue() {
  CCallGate::Scope entered(gate_);
  if (!entered || !started()) return 0;
  CJXTaskMgr* mgr = GetTaskMgr();
  IJXTask* task = mgr != nullptr ? mgr->GetTask(product_key_.c_str(), kTaskLoginExp) : nullptr;
  if (task == nullptr) return 0;
  // Goes through StartEx and leaves signing_in_ alone, so the open session is not treated as a new
  // sign-in.
  return task->StartEx(product_key_.c_str(), 0) == kStartHandedOver ? 1 : 0;
}

// Callers pass the address of a record on their own stack, so a task must copy what it needs
// before its Start returns, as CUsePrivTask does. A result of 1 says only that the task reported
// the start as handed over; the outcome comes separately.
int32_t CVekExpLoginImpl::StartFlow(int32_t type, intptr_t param) {
  CJXTaskMgr* mgr = GetTaskMgr();
  IJXTask* task = mgr != nullptr ? mgr->GetTask(product_key_.c_str(), type) : nullptr;
  if (task == nullptr) return 0;
  return task->Start(product_key_.c_str(), param) == kStartHandedOver ? 1 : 0;
}

int32_t CVekExpLoginImpl::AddExp(int32_t task_id, int32_t amount, int32_t option) {
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  if (!started() || !signed_in()) return 0;
  CTodayTaskStatus* store = TodayTaskStatusStores().GetOrCreate(product_key_);
  if (store == nullptr) return 0;
  // A finished task normally counts as success with nothing sent. Task 1004 passes further amounts
  // to the rollover task while its last award is below 12, and kQuietMarker sends the request for
  // other tasks even when they are finished.
  if (store->IsFinished(task_id) != 0) {
    if (task_id == 1004) {
      if (store->GetLastExp(1004) >= 12) return 1;
      return AddExpRollover(amount, option);
    }
    if (option != kQuietMarker) return 1;
  }

  std::optional<int32_t> step;
  if (amount != 0) {
    std::vector<std::u16string> steps;
    CCDNTaskData* catalogue = CDNTaskDataStores().GetOrCreate(product_key_);
    if (catalogue != nullptr && catalogue->GetTaskSteps(task_id, &steps) != 0) {
      for (const std::u16string& text : steps) {
        if (text.empty()) continue;
        const int32_t value = LeadingInt(text);
        // The last listed step not above the amount wins, so the steps must rise for this to be
        // the largest: with 5, 10 and 20 an amount of 12 becomes 10, and an amount of 3 finds no
        // step.
        if (amount >= value) step = value;
      }
    }
  }
  if (task_id == 1009) {
    // The rollover task only awards whole steps.
    if (!step) return 0;
    // Other tasks keep their given amount when no step fits; this one has already returned.
    amount = *step;
  } else if (step) {
    amount = *step;
  }

  AwardRequest request;
  request.taskId = task_id;
  request.amount = amount;
  request.option = option;
  return StartFlow(kTaskAddExp, reinterpret_cast<intptr_t>(&request));
}

int32_t CVekExpLoginImpl::AddExpRollover(int32_t amount, int32_t option) {
  CTodayTaskStatus* store = TodayTaskStatusStores().GetOrCreate(product_key_);
  if (store == nullptr) return 0;
  TaskStatus rollover;
  TaskStatus online;
  if (store->GetTaskStatus(1009, &rollover) == 0 || store->GetTaskStatus(1004, &online) == 0) {
    return 0;
  }
  // Two or more awards today that brought experience close the rollover for the day.
  if (rollover.todaytimes >= 2 && rollover.todayexp > 0) return 0;
  // Only the part above both ranks rolls over: with ranks "30" and "60" an amount of 100 passes on
  // 10, and 90 passes on nothing. The sum is taken in 64 bits so that two large ranks cannot
  // overflow.
  const int64_t sum = static_cast<int64_t>(LeadingInt(rollover.rank)) + LeadingInt(online.rank);
  if (amount <= sum) return 0;
  // AddExp calls back into this method for task 1004 only, so passing 1009 ends the recursion
  // there.
  return AddExp(1009, ClampToInt32(amount - sum), option);
}

int32_t CVekExpLoginImpl::GetPrivilege(int32_t privilege_id, int32_t first, int32_t second) {
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  if (!started() || !signed_in()) return 0;
  CTodayPrivStatus* store = TodayPrivStatusStores().GetOrCreate(product_key_);
  if (store == nullptr) return 0;
  // A privilege already held is reported as success without a request.
  if (store->IsGot(privilege_id) != 0) return 1;
  PrivilegeFetchRequest request;
  request.pid = privilege_id;
  request.first = first;
  request.second = second;
  return StartFlow(kTaskGetPriv, reinterpret_cast<intptr_t>(&request));
}

int32_t CVekExpLoginImpl::UsePrivilege(int32_t privilege_id, int32_t argument, int32_t) {
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  if (!started() || !signed_in()) return 0;
  CTodayPrivStatus* store = TodayPrivStatusStores().GetOrCreate(product_key_);
  // The reverse of GetPrivilege: only a privilege that is already held can be switched.
  if (store == nullptr || store->IsGot(privilege_id) == 0) return 0;
  PrivilegeSwitchRequest request;
  request.pid = privilege_id;
  request.state = argument;
  return StartFlow(kTaskUsePriv, reinterpret_cast<intptr_t>(&request));
}

int32_t CVekExpLoginImpl::GetProfile(const char16_t* name) {
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  if (name == nullptr || name[0] == u'\0' || !started() || !signed_in()) return 0;
  ProfileItem item;
  item.name = HostText(name);
  return StartFlow(kTaskGetProfile, reinterpret_cast<intptr_t>(&item));
}

int32_t CVekExpLoginImpl::SetProfile(const char16_t* name, const char16_t* value) {
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  if (name == nullptr || name[0] == u'\0' || !started() || !signed_in()) return 0;
  ProfileItem item;
  item.name = HostText(name);
  // A null value is sent as an empty text, whereas a null or empty name was refused above.
  item.value = HostText(value);
  return StartFlow(kTaskSetProfile, reinterpret_cast<intptr_t>(&item));
}

// A result of 1 means that nothing was done because the task is finished or an argument is out of
// range. A result of 0 covers queued work as well as a closed session or an unknown code, so
// callers cannot read it as failure.
int32_t CVekExpLoginImpl::DoAction(int32_t code, int32_t, int32_t first, int32_t second) {
  CCallGate::Scope entered(gate_);
  if (!entered) return 0;
  if (!started() || !signed_in()) return 0;
  switch (code) {
    case 100: {
      CTodayTaskStatus* store = TodayTaskStatusStores().GetOrCreate(product_key_);
      if (store != nullptr && store->IsFinished(first) != 0) return 1;
      CTimerHandlerFactory* factory = Factory();
      if (CTimerHandler* handler = factory ? factory->NewAddExp(first, 0, 0, true) : nullptr) {
        handler->set_owned(true);
        timer_mgr_.AddHandler(6, 5, handler);
      }
      return 0;
    }
    case 200: {
      // Accepts ids from 1000 up and a second argument from 1 to 99; the handler is due at once,
      // so a tick follows when it was added.
      if (first < 1000 || second < 1 || second > 99) return 1;
      CTimerHandlerFactory* factory = Factory();
      if (CTimerHandler* handler =
              factory ? factory->NewAddExp(first, second, 0, false) : nullptr) {
        handler->set_owned(true);
        if (timer_mgr_.AddHandler(6, 0, handler) != 0) window_.PostTickNow();
      }
      return 0;
    }
    case 201: {
      if (first == 0) return 1;
      const int64_t sum = static_cast<int64_t>(first) + GetIntPropertyOr0(product_key_, u"score");
      // The change may be negative, but a sum of 0 or less is neither stored nor announced: a
      // score of 50 with -20 becomes 30, while with -50 it stays 50.
      if (sum > 0) {
        SetIntProperty(product_key_, u"score", ClampToInt32(sum));
        MemberChangeRecord record{};
        record.size = sizeof(record);
        record.kind = kChangeScore;
        platform::CopyToArray(product_key_, record.product_key, std::size(record.product_key));
        Notify(product_key_, kNotifyMemberChange, &record, sizeof(record));
      }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace tolvid
