#include "flows/get_priv_task.h"

#include <mutex>

#include "core/notify.h"
#include "core/status.h"
#include "core/user_info_data.h"
#include "flows/flow_calls.h"
#include "net/reply_effects.h"
#include "platform/text.h"
#include "stores/today_priv_status_impl.h"
#include "tolvid/records.h"

namespace tolvid {
namespace {

constexpr int32_t kFailureErrorOffset = 3000000;

}  // namespace

void CGetPrivTask::Init() { current_id_.store(0); }

void CGetPrivTask::Uninit() { context_.ClearParams(); }

std::u16string CGetPrivTask::key() {
  std::lock_guard<CJXMutex> hold(*this);
  return product_key_;
}

size_t CGetPrivTask::pending_count() {
  std::lock_guard<CJXMutex> hold(*this);
  return pending_.size();
}

int32_t CGetPrivTask::Start(const char16_t* product_key, intptr_t param) {
  const auto* id = reinterpret_cast<const int32_t*>(param);
  if (id == nullptr || *id < kFirstPrivilegeId) return kEFail;
  int32_t previous = kTaskIdle;
  {
    std::lock_guard<CJXMutex> hold(*this);
    // Under the lock, so an id either joins the set before the running
    // outcome takes from it or the flow is free for this start.
    if (!ClaimRunning(&previous)) {
      if (pending_.size() >= kMaxPending && pending_.count(*id) == 0) return kEFail;
      pending_.insert(*id);
      return kStartHandedOver;
    }
    product_key_ = product_key == nullptr ? u"" : product_key;
  }
  if (!RunClaimed(*id, previous)) RunNext();
  return kStartHandedOver;
}

bool CGetPrivTask::RunClaimed(int32_t id, int32_t previous) {
  current_id_.store(id);
  context_.ClearParams();
  context_.SetText(kCtxPid, platform::ToWide(id));
  const std::u16string product = key();
  IJXTask* call = ObtainCall(product, kTaskAddUserPrivilege);
  if (call == nullptr) {
    // The call is out for someone else: this id is dropped without a notice.
    SetState(previous);
    return false;
  }
  outcome_seen_.store(false);
  if (StartCall(call, this, &context_, product) == kStartHandedOver) return true;
  // An outcome that came before the start returned has reported and moved on.
  if (outcome_seen_.load()) return true;
  // Nothing was sent and no outcome follows: report it here, so the pending
  // ids still run.
  SetState(kTaskFailed);
  SendNotice(false, kCallNotStartedCode, id);
  return false;
}

void CGetPrivTask::RunNext() {
  for (;;) {
    int32_t id = 0;
    int32_t previous = kTaskIdle;
    {
      std::lock_guard<CJXMutex> hold(*this);
      if (pending_.empty()) return;
      // A start that got in first runs the set from its own outcome.
      if (!ClaimRunning(&previous)) return;
      id = *pending_.begin();
      pending_.erase(pending_.begin());
    }
    if (RunClaimed(id, previous)) return;
  }
}

int32_t CGetPrivTask::OnTaskComplete(int32_t type, uint32_t) {
  if (type != kTaskAddUserPrivilege) return 0;
  outcome_seen_.store(true);
  // Read before the state changes: from then on a new start may run an id.
  const int32_t id = current_id_.load();
  context_.ClearParams();
  SetState(kTaskDone);
  SendNotice(true, 0, id);
  RunNext();
  return 0;
}

int32_t CGetPrivTask::OnTaskError(int32_t type, int32_t kind, int32_t code) {
  if (type != kTaskAddUserPrivilege) return 0;
  outcome_seen_.store(true);
  std::u16string text;
  const int32_t pid = context_.GetText(kCtxPid, &text) ? DecimalValue(text) : 0;
  const int32_t id = current_id_.load();
  const std::u16string product = key();
  context_.ClearParams();
  SetState(kTaskFailed);
  bool success = false;
  if (kind == kTaskErrorService) {
    CTodayPrivStatusImpl* store = CTodayPrivStatusMgr::GetInstance().Find(product);
    switch (code) {
      case 3001:
      case 3002:
      case 3007:
        // Closed: not to be offered any more.
        if (store != nullptr) store->SetStatus2(pid);
        break;
      case 3004:
        // The user holds it already.
        if (store != nullptr) {
          store->MarkGot(pid, CUserInfoData::GetServerTime(product.c_str()));
        }
        success = true;
        break;
      case 3008:
        if (store != nullptr) store->Publish(pid);
        break;
      default:
        break;
    }
  }
  SendNotice(success, code, id);
  RunNext();
  return 0;
}

void CGetPrivTask::SendNotice(bool success, int32_t code, int32_t id) {
  const std::u16string product = key();
  SetLastError(
      product,
      success ? 0 : static_cast<int32_t>(static_cast<int64_t>(code) + kFailureErrorOffset));
  PrivilegeResultRecord record{};
  record.size = sizeof(record);
  record.privilege_id = id;
  record.result = success ? 1 : 0;
  record.code = code;
  platform::CopyToArray(product, record.product_key, std::size(record.product_key));
  Notify(product, kNotifyPrivilegeFetch, &record, sizeof(record));
}

}  // namespace tolvid
