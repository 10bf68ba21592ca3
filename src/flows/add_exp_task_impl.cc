/*
 * Runs one award request through the task-done service call and turns the outcome into a notice.
 * Start claims the worker, records the request and fills the context; OnTaskComplete or
 * OnTaskError later sends the notice, and Finish returns the worker to its owner. Refused and
 * already counted awards first update the daily store, because SendAwardSuccess reads the day's
 * record from it.
 */
#include "flows/add_exp_task_impl.h"

#include <mutex>

#include "core/notify.h"
#include "core/status.h"
#include "flows/add_exp_task.h"
#include "flows/flow_calls.h"
#include "flows/flow_requests.h"
#include "net/jx_task_mgr.h"
#include "platform/text.h"
#include "stores/cdn_task_data_impl.h"
#include "stores/today_task_status_impl.h"
#include "support/share_data.h"
#include "tolvid/records.h"

namespace tolvid {
namespace {

constexpr int32_t kOnlineTaskId = 1004;
constexpr int32_t kFailureErrorOffset = 2000000;
constexpr size_t kTipChars = 127;

// Service errors that mean the award is settled: the task is refused for
// good, or it was already counted.
bool IsRefusedForGood(int32_t code) { return code == 2001 || code == 2002 || code == 2012; }
bool IsAlreadyCounted(int32_t code) { return code == 2005 || code == 2006 || code == 2013; }

// Value-initialised, so the fields a caller leaves unset, such as the day value, amount and text,
// go out as zeros.
AwardResultRecord NewRecord(int32_t task_id, int32_t result, int32_t code) {
  AwardResultRecord record{};
  record.size = sizeof(record);
  record.task_id = task_id;
  record.result = result;
  record.value = code;
  return record;
}

}  // namespace

std::u16string AwardTipText(int32_t task_id, const std::u16string& tip, int32_t lastexp) {
  if (task_id != kOnlineTaskId) return tip;
  // The tip comes from the catalogue: only its first "%s" is filled, every
  // other character stays as written (it is never used as a format).
  const size_t at = tip.find(u"%s");
  if (at == std::u16string::npos) return tip;
  const char16_t* value = lastexp == 12 ? u"100" : lastexp == 10 ? u"90" : u"80";
  std::u16string text = tip;
  // Replaces the two characters of "%s": "+%s" with lastexp 10 becomes "+90".
  text.replace(at, 2, value);
  return text;
}

void SendAwardSuccess(const std::u16string& product_key, int32_t task_id, int32_t code) {
  SetLastError(product_key, 0);
  AwardResultRecord record = NewRecord(task_id, 1, code);
  TaskStatus status;
  bool has_status = false;
  if (CTodayTaskStatusImpl* store = CTodayTaskStatusMgr::GetInstance().Find(product_key)) {
    has_status = store->GetTaskStatus(task_id, &status) != 0;
  }
  // Without a day record the notice still goes out, with only the task, result and code filled in.
  if (has_status) {
    record.day_value = status.mtime;
    record.amount = status.lastexp;
    const std::u16string text = AwardTipText(task_id, status.tip, status.lastexp);
    platform::CopyToArray(std::u16string_view(text).substr(0, kTipChars), record.text,
                          std::size(record.text));
  }
  Notify(product_key, kNotifyAwardResult, &record, sizeof(record));
  if (has_status && status.profilePending != 0) {
    ProfileItem item;
    item.name = platform::FormatW(u"tip_%d", task_id);
    item.value = u"2";
    if (IJXTask* flow = ObtainCall(product_key, kTaskSetProfile)) {
      flow->Start(product_key.c_str(), reinterpret_cast<intptr_t>(&item));
    }
  }
}

void SendAwardFailure(const std::u16string& product_key, int32_t task_id, int32_t code) {
  // Added in 64 bits so that a large code cannot overflow a signed int; code 2003 gives 2002003.
  SetLastError(product_key, static_cast<int32_t>(static_cast<int64_t>(code) + kFailureErrorOffset));
  const AwardResultRecord record = NewRecord(task_id, 0, code);
  Notify(product_key, kNotifyAwardResult, &record, sizeof(record));
}

int32_t CAddExpTaskImpl::Start(const char16_t* product_key, intptr_t param) {
  const auto* request = reinterpret_cast<const AwardRequest*>(param);
  if (request == nullptr) return kEFail;
  int32_t previous = kTaskIdle;
  // Claimed before any member is written, so a refused start leaves the running request's key,
  // task id and context untouched.
  if (!ClaimRunning(&previous)) return kEFail;
  const std::u16string key = product_key == nullptr ? u"" : product_key;
  {
    std::lock_guard<CJXMutex> hold(*this);
    product_key_ = key;
    task_id_ = request->taskId;
  }
  context_.ClearParams();
  context_.SetText(kCtxTaskId, platform::ToWide(request->taskId));
  // A given ext wins over the amount; otherwise an amount of 5 is sent as {"rank":"5"}, and 0
  // sends no ext at all.
  if (!request->ext.empty()) {
    context_.SetText(kCtxExt, request->ext);
  } else if (request->amount != 0) {
    context_.SetText(kCtxExt, platform::FormatW(u"{\"rank\":\"%d\"}", request->amount));
  }
  // Cleared before the call starts, because the outcome may arrive before StartCall returns;
  // clearing it later could erase that outcome.
  outcome_seen_.store(false);
  IJXTask* call = ObtainCall(key, kTaskSetUserTaskDone);
  // A call that is out already (status 1) has another callback's outcome
  // coming: this request did not start either.
  if (call == nullptr || StartCall(call, this, &context_, key) != kStartHandedOver) {
    // The outcome has already sent its notice and set the final state. Returning E_FAIL here would
    // make the owner send a second notice for the same award.
    if (outcome_seen_.load()) return kStartOutcomeReported;
    SetState(kTaskFailed);
    return kEFail;
  }
  return kStartHandedOver;
}

void CAddExpTaskImpl::Uninit() { context_.ClearParams(); }

int32_t CAddExpTaskImpl::task_id() {
  std::lock_guard<CJXMutex> hold(*this);
  return task_id_;
}

std::u16string CAddExpTaskImpl::product_key() {
  std::lock_guard<CJXMutex> hold(*this);
  return product_key_;
}

int32_t CAddExpTaskImpl::OnTaskComplete(int32_t type, uint32_t) {
  if (type == kTaskSetUserTaskDone) SendAwardSuccess(product_key(), task_id(), 0);
  Finish(kTaskDone);
  return 0;
}

int32_t CAddExpTaskImpl::OnTaskError(int32_t type, int32_t kind, int32_t code) {
  if (type != kTaskSetUserTaskDone) {
    Finish(kTaskFailed);
    return 0;
  }
  const std::u16string key = product_key();
  const int32_t id = task_id();
  bool failure = true;
  // The code counts only for service errors; the same number with another kind is an ordinary
  // failure.
  if (kind == kTaskErrorService && IsRefusedForGood(code)) {
    if (CTodayTaskStatusImpl* store = CTodayTaskStatusMgr::GetInstance().Find(key)) {
      store->SetBlocked(id);
    }
    // A settled award is reported as a success that carries its code: 2001 gives result 1, value
    // 2001 and "last_error" 0.
    failure = false;
  } else if (kind == kTaskErrorService && IsAlreadyCounted(code)) {
    if (CTodayTaskStatusImpl* store = CTodayTaskStatusMgr::GetInstance().Find(key)) {
      const int32_t srv_time = GetIntPropertyOr0(key, u"srv_time");
      TaskDefinition definition;
      CCDNTaskDataImpl* catalogue = CCDNTaskDataMgr::GetInstance().Find(key);
      // An absent experience value reads as -1; only a positive one is
      // counted, so no record loses experience.
      if (catalogue != nullptr && catalogue->GetTask(id, &definition) != 0 && definition.exp > 0) {
        store->OnTaskDone(id, definition.exp, srv_time, std::u16string());
      }
    }
    failure = false;
  }
  if (failure) {
    SendAwardFailure(key, id, code);
  } else {
    SendAwardSuccess(key, id, code);
  }
  // Comes after the notice, since handing the worker back may start a pending request on it and
  // replace its key and task id.
  Finish(failure ? kTaskFailed : kTaskDone);
  return 0;
}

void CAddExpTaskImpl::Finish(int32_t state) {
  outcome_seen_.store(true);
  SetState(state);
  // Must stay last: the final state has to be set before the owner can start this worker again,
  // and after this call the members may belong to the next request.
  owner_->HandBack(this);
}

}  // namespace tolvid
