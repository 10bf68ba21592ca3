/*
 * Runs the sign-in as a set of overlapping service calls and reports one result when the set is
 * finished or a call fails. Start opens the round with a placeholder step, starts the experience,
 * version and, for two products, track calls, then closes the placeholder. Outcomes come in
 * through OnTaskComplete and OnTaskError, which start follow-up steps and then call RecordOutcome;
 * the last finished step leads to Complete, the first counted failure to a failed result. running_
 * decides whether outcomes count at all, and lock_ guards the step table and flags but is released
 * before a step is started.
 */
#include "flows/login_exp_task.h"

#include <memory>
#include <mutex>
#include <vector>

#include "catalogue/active_catalogue_versions.h"
#include "catalogue/catalogue_versions.h"
#include "core/exp_login_instance.h"
#include "core/status.h"
#include "core/user_info_data.h"
#include "flows/login_profile_tip.h"
#include "net/http_get_ver.h"
#include "net/jx_task_mgr.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "stores/cdn_level_data_impl.h"
#include "stores/cdn_msg_data_impl.h"
#include "stores/cdn_priv_data_impl.h"
#include "stores/cdn_section_data_impl.h"
#include "stores/cdn_task_data_impl.h"
#include "stores/cdn_ver_data_impl.h"
#include "stores/profile_list_impl.h"
#include "stores/store_managers.h"
#include "stores/today_priv_status_impl.h"
#include "stores/today_task_status_impl.h"
#include "support/install_paths.h"
#include "support/share_data.h"
#include "tolvid/records.h"

namespace tolvid {
namespace {

constexpr char16_t kTrackProductTolv[] = u"tolv";
constexpr char16_t kTrackProductPel[] = u"pel";
// Service codes of the status and profile calls that mean "no data".
constexpr int32_t kNoTaskData = 2001;
constexpr int32_t kNoPrivData = 3001;
constexpr int32_t kNoProfileData = 7002;
// Where the task-tip work is registered on the instance's timer manager.
constexpr int32_t kProfileTipTimerId = 5;
constexpr int32_t kProfileTipInterval = 15;
// Bits of the lists waiting to be saved and of the status queries sent.
constexpr int32_t kSaveTasks = 1;
constexpr int32_t kSavePrivs = 2;
constexpr int32_t kSaveMessages = 4;
constexpr int32_t kSentTaskStatus = 1;
constexpr int32_t kSentPrivStatus = 2;
constexpr int32_t kSentBoth = kSentTaskStatus | kSentPrivStatus;

std::u16string JoinIds(const std::vector<int32_t>& ids) {
  std::u16string text;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) text += u',';
    text += platform::ToWide(ids[i]);
  }
  return text;
}

std::u16string DailyIniPath(const std::u16string& key) {
  const std::u16string folder = GetUserDataFolder(key);
  return folder.empty() ? std::u16string() : platform::PathAppend(folder, CLoginExpTask::kDailyIni);
}

}  // namespace

// Keeps equal service codes of different steps apart in last_error: code 2005 from the task status
// call is reported as 2002005. A type that gets 0 has its code sent out unchanged.
int32_t CLoginExpTask::StepOffset(int32_t type) {
  switch (type) {
    case kTaskGetUserExp:
      return 4000000;
    case kTaskGetPrivStatus:
      return 3000000;
    case kTaskGetTaskStatus:
      return 2000000;
    case kTaskGetUserTrack:
      return 5000000;
    case kTaskGetProfileData:
      return 7000000;
    case kTaskHttpGetVer:
      return 9000000;
    default:
      // Relies on the catalogue types being numbered in one run between these two; a type added
      // inside that range gets the same offset.
      return type >= kTaskGetCDNVer && type <= kTaskGetCDNMsgList ? 8000000 : 0;
  }
}

// A value that cannot be read counts as valid, so the files may be used; a stored value other than
// 1 does not.
bool CLoginExpTask::CacheValid() {
  uint32_t value = 1;
  if (!platform::RegReadDword(platform::Hive::kCurrentUser, kCacheValidKey, kCacheValidValue,
                              &value)) {
    return true;
  }
  return value == 1;
}

void CLoginExpTask::SetCacheValid(uint32_t value) {
  platform::RegWriteDword(platform::Hive::kCurrentUser, kCacheValidKey, kCacheValidValue, value);
}

std::u16string CLoginExpTask::Key() const {
  std::lock_guard<util::CCriLock> guard(lock_);
  return product_key_;
}

intptr_t CLoginExpTask::Param() const {
  std::lock_guard<util::CCriLock> guard(lock_);
  return param_;
}

void CLoginExpTask::Uninit() { context_.ClearParams(); }

// Raises the force flag when at least one of the three list stores says its file is not current
// for an empty version; a store that is null does not count as missing. Both starters call this
// before the version step.
void CLoginExpTask::ComputeForceFlag(const std::u16string& key) {
  bool missing = false;
  if (CCDNTaskDataImpl* tasks = CCDNTaskDataMgr::GetInstance().GetData(key)) {
    missing = missing || tasks->IsFileCurrent(u"") == 0;
  }
  if (CCDNPrivDataImpl* privs = CCDNPrivDataMgr::GetInstance().GetData(key)) {
    missing = missing || privs->IsFileCurrent(u"") == 0;
  }
  if (CCDNMsgDataImpl* messages = CCDNMsgDataMgr::GetInstance().GetData(key)) {
    missing = missing || messages->IsFileCurrent(u"") == 0;
  }
  SetVersionForceFlag(missing);
}

// The placeholder entry is unfinished, so RecordOutcome cannot find the table complete while first
// steps are still being added. Clearing completed_ lets a later round of the same run complete
// again.
void CLoginExpTask::OpenStarting() {
  std::lock_guard<util::CCriLock> guard(lock_);
  StepEntry& entry = steps_[kStartingStep];
  entry.task = nullptr;
  entry.finished = 0;
  entry.awaiting = 0;
  completed_ = 0;
}

int32_t CLoginExpTask::Start(const char16_t* product_key, intptr_t param) {
  if (product_key == nullptr || product_key[0] == 0) return kEFail;
  int32_t previous = 0;
  if (!ClaimRunning(&previous)) return kEFail;

  const std::u16string key(product_key);
  InstallStoreManagers();
  CTodayTaskStatusMgr::GetInstance().GetData(key);
  CTodayPrivStatusMgr::GetInstance().GetData(key);
  CCDNLevelDataMgr::GetInstance().GetData(key);
  CCDNMsgDataMgr::GetInstance().GetData(key);
  CCDNTaskDataMgr::GetInstance().GetData(key);
  CCDNPrivDataMgr::GetInstance().GetData(key);
  CSectionDataMgr::GetInstance().GetData(key);
  CCDNVerDataMgr::GetInstance().GetData(key);
  CProfileListMgr::GetInstance().GetData(key);

  // SetParam keeps the first text stored under a key, so texts of an earlier run have to go before
  // a step adds its own.
  context_.ClearParams();
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    steps_.clear();
    levels_ready_ = 0;
    task_statuses_arrived_ = 0;
    priv_statuses_arrived_ = 0;
    pending_saves_ = 0;
    status_queries_sent_ = 0;
    product_key_ = key;
    param_ = param;
  }
  experience_.store(0);
  // After a failed run this is 0, and outcomes are dropped until the table above has been reset.
  running_.store(1);
  // Until every first step is started the run stays open.
  OpenStarting();

  StartStep(kTaskGetUserExp, false);
  // A step can fail before StartStep returns and end the run, so running_ is checked again before
  // each further start.
  if (running_.load() == 1) {
    ComputeForceFlag(key);
    StartStep(kTaskHttpGetVer, false);
  }
  if (running_.load() == 1 && (key == kTrackProductTolv || key == kTrackProductPel)) {
    context_.Replace(kCtxTrackId, kSignInTrackId);
    StartStep(kTaskGetUserTrack, false);
  }
  // Closes the placeholder. If the other steps have already finished, this call is the one that
  // completes the run.
  RecordOutcome(kStartingStep, 0, 0);
  return kStartHandedOver;
}

// Repeats the version check and what follows from it, without claiming the flow again. It works
// after a successful run too, because Complete leaves running_ at 1, whereas a failure sets it to
// 0. The run's experience and levels_ready_ are kept, so once the levels are ready new status
// replies are applied as they arrive.
int32_t CLoginExpTask::StartEx(const char16_t* product_key, intptr_t) {
  if (product_key == nullptr || product_key[0] == 0) return kEFail;
  const std::u16string key = Key();
  // The re-check belongs to the run of the key the flow signed in.
  const std::u16string wanted(product_key);
  ComputeForceFlag(wanted);
  if (running_.load() != 1 || key != wanted) {
    // No run to re-check: the outcome would be ignored anyway.
    return kStartHandedOver;
  }
  OpenStarting();
  StartStep(kTaskHttpGetVer, false);
  RecordOutcome(kStartingStep, 0, 0);
  return kStartHandedOver;
}

// A step's Start that fails without an outcome would leave the run waiting
// forever; it counts as the step's outcome instead: transport kind, the
// status as the code (an ignored failure simply finishes the step). A
// refusal by the network module reports its outcome before Start returns, so
// the `awaiting` mark tells the two cases apart.
void CLoginExpTask::StartStep(int32_t type, bool ignore_failure) {
  CJXTaskMgr* mgr = GetTaskMgr();
  const std::u16string key = Key();
  IJXTask* task = mgr != nullptr ? mgr->GetTask(key.c_str(), type) : nullptr;
  if (task == nullptr) return;
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    // A step started again reuses its entry and keeps the ignore_failure value of its first start;
    // finished and completed_ are reset so the round waits for it once more. The entry is in place
    // before Start, because the outcome may come from inside that call.
    auto [it, added] = steps_.try_emplace(type);
    if (added) it->second.ignore_failure = ignore_failure ? 1 : 0;
    it->second.task = task;
    it->second.finished = 0;
    it->second.awaiting = 1;
    completed_ = 0;
  }
  task->SetCallback(this);
  task->SetContext(&context_);
  const int32_t status = task->Start(key.c_str(), Param());
  if (status >= 0) return;
  bool silent = false;
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    auto it = steps_.find(type);
    silent = it != steps_.end() && it->second.awaiting != 0 && it->second.finished == 0;
  }
  if (silent) RecordOutcome(type, kTaskErrorTransport, status);
}

int32_t CLoginExpTask::OnTaskComplete(int32_t type, uint32_t) {
  if (running_.load() != 1) return 0;
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    auto it = steps_.find(type);
    if (it != steps_.end()) it->second.awaiting = 0;
  }
  switch (type) {
    case kTaskGetUserExp:
      ExperienceStep();
      break;
    case kTaskGetCDNVer:
    case kTaskHttpGetVer:
      VersionStep();
      break;
    case kTaskGetCDNTaskList:
      TaskListStep(true);
      break;
    case kTaskGetCDNPrivList:
      PrivListStep(true);
      break;
    case kTaskGetCDNLevelList:
      LevelStep();
      break;
    case kTaskGetCDNPercentData:
      PercentStep();
      break;
    case kTaskGetCDNMsgList:
      MessageStep();
      break;
    case kTaskGetTaskStatus: {
      bool run = false;
      {
        std::lock_guard<util::CCriLock> guard(lock_);
        // The flag is set and levels_ready_ read under one lock, and LevelStep does the reverse.
        // Whichever of the two comes second runs TaskStatusStep, so it finds the levels already
        // updated.
        task_statuses_arrived_ = 1;
        run = levels_ready_ != 0;
      }
      if (run) TaskStatusStep();
      break;
    }
    case kTaskGetPrivStatus: {
      bool run = false;
      {
        std::lock_guard<util::CCriLock> guard(lock_);
        priv_statuses_arrived_ = 1;
        run = levels_ready_ != 0;
      }
      if (run) PrivStatusStep();
      break;
    }
    case kTaskGetProfileData:
      ProfileStep();
      break;
    default:
      break;
  }
  // Recorded after the follow-up steps were started, so their entries are already in the table as
  // unfinished. Recording first could find the table all finished and complete the run too early.
  RecordOutcome(type, 0, 0);
  return 0;
}

int32_t CLoginExpTask::OnTaskError(int32_t type, int32_t kind, int32_t code) {
  if (running_.load() != 1) return 0;
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    auto it = steps_.find(type);
    if (it != steps_.end()) it->second.awaiting = 0;
  }
  switch (type) {
    case kTaskGetUserExp:
    case kTaskGetUserTrack:
      // Recording a failure of a step that does not ignore it ends the run.
      RecordOutcome(type, kind, code);
      break;
    case kTaskGetPrivStatus:
    case kTaskGetTaskStatus:
      // No data is no failure: service code 2001 or 3001 finishes the step with 0. The arrived
      // flag stays as it was, so no status step runs for this reply. The same numbers from a
      // transport error still count as failures.
      if (kind == kTaskErrorService && (code == kNoTaskData || code == kNoPrivData)) {
        RecordOutcome(type, 0, 0);
      } else {
        RecordOutcome(type, kind, code);
      }
      break;
    case kTaskGetProfileData:
      if (kind == kTaskErrorService && code == kNoProfileData) {
        // The tip work is registered before the step counts as finished, so
        // a completion that follows already finds it.
        ProfileStep();
        RecordOutcome(type, 0, 0);
      } else {
        RecordOutcome(type, kind, code);
      }
      break;
    case kTaskGetCDNVer:
    case kTaskGetCDNTaskList:
    case kTaskGetCDNPrivList:
    case kTaskGetCDNLevelList:
    case kTaskGetCDNPercentData:
    case kTaskGetCDNMsgList:
    case kTaskGetUserScore:
    case kTaskHttpGetVer:
      RecordOutcome(type, kind, code);
      break;
    default:
      break;
  }
  return 0;
}

void CLoginExpTask::RecordOutcome(int32_t type, int32_t kind, int32_t code) {
  if (running_.load() != 1) return;
  bool failed = false;
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    auto it = steps_.find(type);
    if (it == steps_.end()) return;
    if (code == 0 || it->second.ignore_failure != 0) {
      it->second.finished = 1;
      // One unfinished entry, the placeholder included, keeps the round open. With experience
      // finished and the version call still out, the return here leaves completion to a later
      // outcome.
      for (const auto& [step, entry] : steps_) {
        if (entry.finished == 0) return;
      }
      // A late duplicate outcome must not complete the round twice.
      if (completed_ != 0) return;
      completed_ = 1;
    } else {
      // Only the first failure of a run ends it and is reported.
      int32_t one = 1;
      // The swap from 1 to 0 succeeds for one caller; outcomes that come later return at the top.
      if (!running_.compare_exchange_strong(one, 0)) return;
      failed = true;
    }
  }
  if (!failed) {
    Complete();
    return;
  }
  // The state changes before the record goes out: whoever hears of the
  // result may start the next run at once, and must find the flow idle.
  SaveFetchedLists(true);
  const std::u16string key = Key();
  // Key and parameter are copied before SetState, because a new start may overwrite both members
  // once the flow is no longer Running.
  const intptr_t param = Param();
  SetState(kTaskFailed);
  SendResult(code, type, kind, key, param);
}

// With all false, waits until both status queries have left (bits 1 and 2, together 3); with all
// true, saves whatever is pending. The bits are taken and cleared under the lock, so two callers
// cannot save the same list twice, and the saving itself happens outside it.
void CLoginExpTask::SaveFetchedLists(bool all) {
  int32_t saves = 0;
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    if (!all && status_queries_sent_ != kSentBoth) return;
    saves = pending_saves_;
    pending_saves_ = 0;
  }
  if (saves == 0) return;
  const std::u16string key = Key();
  if ((saves & kSaveTasks) != 0) CCDNTaskDataMgr::GetInstance().Save(key);
  if ((saves & kSavePrivs) != 0) CCDNPrivDataMgr::GetInstance().Save(key);
  if ((saves & kSaveMessages) != 0) CCDNMsgDataMgr::GetInstance().Save(key);
}

void CLoginExpTask::Complete() {
  SaveFetchedLists(true);
  const std::u16string key = Key();
  if (CCDNMsgDataImpl* messages = CCDNMsgDataMgr::GetInstance().GetData(key)) {
    messages->OpenShareMem();
  }
  if (CCDNPrivDataImpl* privs = CCDNPrivDataMgr::GetInstance().GetData(key)) privs->OpenShareMem();
  if (CCDNTaskDataImpl* tasks = CCDNTaskDataMgr::GetInstance().GetData(key)) tasks->OpenShareMem();
  // Marked valid after the lists are saved. A run that fails after VersionStep does not get here,
  // so the next run finds the cache invalid and fetches the lists again.
  SetCacheValid(1);
  const intptr_t param = Param();
  SetState(kTaskDone);
  SendResult(0, 0, 0, key, param);
}

void CLoginExpTask::SendResult(int32_t code, int32_t type, int32_t kind, const std::u16string& key,
                               intptr_t param) {
  // Added as unsigned, where wrap-around is defined: a status of -1 from the version call gives
  // 8999999. Code 0 gets no offset.
  const int32_t adjusted = code == 0
                               ? 0
                               : static_cast<int32_t>(static_cast<uint32_t>(code) +
                                                      static_cast<uint32_t>(StepOffset(type)));
  SetIntProperty(key, u"last_error", adjusted);

  SignInResultRecord record{};
  record.size = sizeof(record);
  record.success = code == 0 ? 1 : 0;
  record.error_kind = code == 0 ? 0 : kind;
  record.error_code = adjusted;
  record.start_parameter = static_cast<int32_t>(param);
  platform::CopyToArray(key, record.product_key, std::size(record.product_key));
  std::u16string account;
  if (CUserInfoData::GetInstance().GetAccountId(key.c_str(), &account)) {
    platform::CopyToArray(account, record.account_id, std::size(record.account_id));
  }
  std::shared_ptr<IExpLoginInstance> instance = ExpLoginInstances().Find(key);
  if (!instance) return;
  instance->OnSignInResult(&record);
  // A failed sign-in resets the product's properties; the failure's code
  // must survive it.
  if (adjusted != 0) SetIntProperty(key, u"last_error", adjusted);
  instance->Broadcast(kNotifySignInResult, &record, sizeof(record));
}

// Takes over the login_exp value and gets the level and percent data, from the service when the
// recorded day differs and otherwise from local files, with the service as fallback. LevelStep and
// PercentStep called directly here still run inside the experience outcome, before it is recorded.
void CLoginExpTask::ExperienceStep() {
  const std::u16string key = Key();
  int32_t experience = 0;
  if (!GetIntProperty(key, u"login_exp", &experience)) experience = 0;
  experience_.store(experience);

  const std::u16string ini = DailyIniPath(key);
  const int32_t recorded =
      ini.empty() ? 0 : platform::GetPrivateProfileInt(kDailySection, kDailyKey, 0, ini);
  // Just the day of the month is compared. A missing entry reads as 0, which is no day, so it
  // leads to the fetch.
  const int32_t today = platform::LocalTimeNow().day;
  if (recorded != today) {
    StartStep(kTaskGetCDNLevelList, false);
    StartStep(kTaskGetCDNPercentData, false);
    if (!ini.empty()) {
      platform::WritePrivateProfileString(kDailySection, kDailyKey, platform::ToWide(today), ini);
    }
    return;
  }
  if (CCDNLevelDataMgr::GetInstance().Load(key) != 0) {
    LevelStep();
  } else {
    StartStep(kTaskGetCDNLevelList, false);
  }
  if (CSectionDataMgr::GetInstance().Load(key) != 0) {
    PercentStep();
  } else {
    StartStep(kTaskGetCDNPercentData, false);
  }
}

void CLoginExpTask::VersionStep() {
  const std::u16string key = Key();
  CCDNVerDataImpl* versions_store = CCDNVerDataMgr::GetInstance().Find(key);
  if (versions_store == nullptr) return;
  CatalogueVersions versions;
  versions_store->GetVersions(&versions);
  ActiveCatalogueVersions::GetInstance().Set(versions.task, versions.privilege);

  const bool valid = CacheValid();
  // Until this run completes, the files it rewrites are not to be trusted.
  if (valid) SetCacheValid(0);
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    // A re-check sends the status queries again, so saving has to wait for the new ones.
    status_queries_sent_ = 0;
  }

  CCDNTaskDataMgr& task_mgr = CCDNTaskDataMgr::GetInstance();
  CCDNTaskDataImpl* tasks = task_mgr.GetData(key);
  if (tasks != nullptr) {
    // The tests run left to right, so an invalid cache is not even loaded. A hit goes straight to
    // the status query with fetched false, since a list read from its file needs no saving; a miss
    // clears the store before the fetch.
    if (valid && task_mgr.Load(key) != 0 && tasks->IsCacheCurrent(versions.task) != 0) {
      TaskListStep(false);
    } else {
      tasks->Clear();
      StartStep(kTaskGetCDNTaskList, false);
    }
  }

  CCDNPrivDataMgr& priv_mgr = CCDNPrivDataMgr::GetInstance();
  CCDNPrivDataImpl* privs = priv_mgr.GetData(key);
  if (privs != nullptr) {
    if (valid && priv_mgr.Load(key) != 0 && privs->IsCacheCurrent(versions.privilege) != 0) {
      PrivListStep(false);
    } else {
      privs->Clear();
      StartStep(kTaskGetCDNPrivList, false);
    }
  }

  CCDNMsgDataMgr& msg_mgr = CCDNMsgDataMgr::GetInstance();
  CCDNMsgDataImpl* messages = msg_mgr.GetData(key);
  if (messages != nullptr) {
    if (!(valid && msg_mgr.Load(key) != 0 && messages->IsFileCurrent(versions.message) != 0)) {
      messages->Clear();
      StartStep(kTaskGetCDNMsgList, false);
    }
  }
}

// Example: a fetched task list sets save bit 1 and sent bit 1, and nothing is saved yet. A cached
// privilege list then adds sent bit 2, the two make 3, and the task list alone is saved.
void CLoginExpTask::SendStatusQuery(bool fetched, int32_t save_bit, int32_t status_type,
                                    int32_t sent_bit) {
  // A fetched list is saved once the status queries left (or at the run's
  // end, should this query end it): the file is not read again during the
  // run, whose cache stays marked invalid until it completes.
  if (fetched) {
    std::lock_guard<util::CCriLock> guard(lock_);
    pending_saves_ |= save_bit;
  }
  StartStep(status_type, false);
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    status_queries_sent_ |= sent_bit;
  }
  SaveFetchedLists(false);
}

void CLoginExpTask::TaskListStep(bool fetched) {
  const std::u16string key = Key();
  CCDNTaskDataImpl* tasks = CCDNTaskDataMgr::GetInstance().Find(key);
  if (tasks == nullptr) return;
  SetTextProperty(key, u"task_ver", tasks->GetVersion());
  std::vector<int32_t> ids;
  tasks->GetTaskIds(&ids);
  // Replace and not SetParam, which would keep the ids of the earlier round. It comes before the
  // query, which is given this context.
  context_.Replace(kCtxTaskIds, JoinIds(ids));
  SendStatusQuery(fetched, kSaveTasks, kTaskGetTaskStatus, kSentTaskStatus);
}

void CLoginExpTask::PrivListStep(bool fetched) {
  const std::u16string key = Key();
  CCDNPrivDataImpl* privs = CCDNPrivDataMgr::GetInstance().Find(key);
  if (privs == nullptr) return;
  SetTextProperty(key, u"priv_ver", privs->GetVersion());
  std::vector<int32_t> ids;
  privs->GetPrivIds(&ids);
  context_.Replace(kCtxPids, JoinIds(ids));
  SendStatusQuery(fetched, kSavePrivs, kTaskGetPrivStatus, kSentPrivStatus);
}

void CLoginExpTask::LevelStep() {
  const std::u16string key = Key();
  CCDNLevelDataImpl* levels = CCDNLevelDataMgr::GetInstance().Find(key);
  if (levels == nullptr) return;
  levels->UpdateByExp(experience_.load());
  StartStep(kTaskGetUserScore, true);
  bool tasks_waiting = false;
  bool privs_waiting = false;
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    // Set after UpdateByExp, so a status step that another thread runs on seeing the flag works
    // with updated levels. Replies that came earlier were held back and are handled below.
    levels_ready_ = 1;
    tasks_waiting = task_statuses_arrived_ != 0;
    privs_waiting = priv_statuses_arrived_ != 0;
  }
  if (tasks_waiting) TaskStatusStep();
  if (privs_waiting) PrivStatusStep();
}

void CLoginExpTask::PercentStep() {
  if (CCDNSectionDataImpl* sections = CSectionDataMgr::GetInstance().Find(Key())) {
    sections->UpdatePercent(experience_.load());
  }
}

// Messages have no status query of their own. The list is saved at once if both queries have left,
// otherwise when the second one leaves or the run ends.
void CLoginExpTask::MessageStep() {
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    pending_saves_ |= kSaveMessages;
  }
  SaveFetchedLists(false);
}

void CLoginExpTask::ProfileStep() {
  // Until release, the unique_ptr owns the handler, so the early return for a missing instance
  // deletes it.
  std::unique_ptr<CTimerHandler> tip(ProfileTipMaker().Get());
  if (!tip) return;
  std::shared_ptr<IExpLoginInstance> instance = ExpLoginInstances().Find(Key());
  if (!instance) return;
  tip->set_owned(true);
  // The instance takes the handler whether or not it registers it.
  instance->AddTimerHandler(kProfileTipTimerId, kProfileTipInterval, tip.release());
}

void CLoginExpTask::TaskStatusStep() {
  const std::u16string key = Key();
  CTodayTaskStatusImpl* daily = CTodayTaskStatusMgr::GetInstance().Find(key);
  CCDNTaskDataImpl* tasks = CCDNTaskDataMgr::GetInstance().Find(key);
  if (daily == nullptr || tasks == nullptr) return;

  std::vector<int32_t> ids;
  daily->GetTaskStatusIds(&ids);
  bool profile_wanted = false;
  {
    CSharePropertyBatch batch;
    int32_t today_total = 0;
    for (int32_t id : ids) {
      TaskDefinition definition;
      TaskStatus copy;
      if (tasks->GetTask(id, &definition) == 0) continue;
      if (daily->GetTaskStatus(id, &copy) == 0) continue;
      {
        // The store's lock spans the read and the write, so a change another thread makes to this
        // status is not overwritten with old values. For the same reason stored is read anew and
        // not taken from copy.
        std::lock_guard<CJXMutex> hold(*daily);
        TaskStatus stored;
        if (daily->GetTaskStatus(id, &stored) != 0) {
          stored.limitday = definition.limitday <= 0 ? 1 : definition.limitday;
          stored.limit = definition.limit;
          stored.hidden = definition.display == 0 ? 1 : 0;
          stored.conditionList = definition.conditionList;
          stored.conditionsor = definition.conditionsor;
          stored.tip = definition.tip;
          if (definition.dependtask > 0) stored.dependtask = definition.dependtask;
          daily->SetTaskStatus(id, stored);
        }
      }
      daily->ComputeFinished(id);
      if (definition.client.needfinishtogetprofile != 0 && copy.todaytimes > 0 &&
          daily->IsFinished(id) != 0) {
        daily->SetProfilePending(id);
        profile_wanted = true;
      }
      // Tasks not done today add nothing: with counts 2, 0, 1 and todayexp 10, 5, 3 the total is
      // 13.
      if (copy.todaytimes >= 1) today_total += copy.todayexp;
    }
    // A second pass, so availability is judged after the first has merged the limits and computed
    // the finished states; hidden tasks are left alone.
    for (int32_t id : ids) {
      if (daily->IsHidden(id) == 0) daily->SetAvailable(id, daily->IsTaskAvailable(id));
    }
    // Every task's block, in the same batch as the rest: publishing each id
    // on its own first would only write the same blocks twice.
    daily->Publish(-1);
    SetIntProperty(key, u"today_exp", today_total);
  }
  // Started after the batch has closed, and once for however many tasks want it. Its failure is
  // ignored, so a missing profile does not fail the sign-in.
  if (profile_wanted) StartStep(kTaskGetProfileData, true);
}

// Adds the conditions from the definitions to the day's privilege statuses and publishes them in
// one batch. Ids without a definition, without a status or not to be shown are passed over.
void CLoginExpTask::PrivStatusStep() {
  const std::u16string key = Key();
  CTodayPrivStatusImpl* daily = CTodayPrivStatusMgr::GetInstance().Find(key);
  CCDNPrivDataImpl* privs = CCDNPrivDataMgr::GetInstance().Find(key);
  if (daily == nullptr || privs == nullptr) return;

  std::vector<int32_t> ids;
  daily->GetPrivStatusIds(&ids);
  CSharePropertyBatch batch;
  for (int32_t id : ids) {
    PrivilegeDefinition definition;
    PrivStatus status;
    if (privs->GetPriv(id, &definition) == 0) continue;
    if (CCDNPrivDataImpl::IsPrivShown(definition) == 0) continue;
    if (daily->GetPrivStatus(id, &status) == 0) continue;
    daily->SetConditions(id, definition.conditionList, definition.conditionsor);
    // Evaluated after the conditions are set, and published last, so what goes out reflects both.
    daily->Evaluate(id);
    if (platform::EqualsNoCase(definition.target, u"instsoft")) {
      daily->SetInstallTexts(id, definition.target, definition.url);
    }
    daily->Publish(id);
  }
}

}  // namespace tolvid
