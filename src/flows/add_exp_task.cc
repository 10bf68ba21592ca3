#include "flows/add_exp_task.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "core/status.h"
#include "flows/flow_calls.h"

namespace tolvid {

void CAddExpTask::Init() {
  // Not yet shared: the task manager calls this under its own lock before
  // any starter can see the task, so the flow's lock is not taken here
  // (taking it would order it after the manager's, against Start).
  busy_.clear();
  free_.clear();
  pending_.clear();
  workers_.clear();
  for (size_t i = 0; i < kWorkers; ++i) {
    auto worker = std::unique_ptr<CAddExpTaskImpl>(new (std::nothrow) CAddExpTaskImpl(this));
    if (!worker) break;
    free_.push_back(worker.get());
    workers_.push_back(std::move(worker));
  }
}

int32_t CAddExpTask::Start(const char16_t* product_key, intptr_t param) {
  const auto* request = reinterpret_cast<const AwardRequest*>(param);
  if (request == nullptr) return kEInvalidArg;
  std::vector<Unstarted> unstarted;
  {
    std::lock_guard<CJXMutex> hold(*this);
    if (free_.empty()) return kEFail;
    const std::u16string key = product_key == nullptr ? u"" : product_key;
    // A busy worker's outcome is still coming even when the service call
    // already reads as idle (it turns Done before its callback runs); a
    // second start now would take the call's callback from that worker.
    if (!busy_.empty() || ObtainCall(key, kTaskSetUserTaskDone) == nullptr) {
      if (pending_.size() >= kMaxPending) return kEFail;
      pending_.push_back(*request);
      if (product_key != nullptr) pending_.back().productKey = key;
      return kStartHandedOver;
    }
    StartOnFreeWorker(product_key, *request, &unstarted);
  }
  ReportUnstarted(unstarted);
  return kStartHandedOver;
}

bool CAddExpTask::StartOnFreeWorker(const char16_t* product_key, const AwardRequest& request,
                                    std::vector<Unstarted>* unstarted) {
  CAddExpTaskImpl* worker = free_.front();
  const int32_t status = worker->Start(product_key, reinterpret_cast<intptr_t>(&request));
  if (status == kStartHandedOver) {
    // The lists may have changed meanwhile (an outcome on this thread hands
    // workers back under this same re-entrant lock).
    free_.remove(worker);
    busy_.push_back(worker);
    return true;
  }
  // Its notice is sent and it stayed free.
  if (status == CAddExpTaskImpl::kStartOutcomeReported) return true;
  // The worker stays free (Failed, not Running), so it serves the next one.
  unstarted->push_back(Unstarted{product_key == nullptr ? u"" : product_key, request.taskId});
  return false;
}

void CAddExpTask::StartPending(std::vector<Unstarted>* unstarted) {
  while (!pending_.empty() && !free_.empty() && busy_.empty()) {
    const AwardRequest request = std::move(pending_.front());
    pending_.pop_front();
    if (StartOnFreeWorker(request.productKey.c_str(), request, unstarted)) return;
  }
}

void CAddExpTask::HandBack(CAddExpTaskImpl* worker) {
  std::vector<Unstarted> unstarted;
  {
    std::lock_guard<CJXMutex> hold(*this);
    auto it = std::find(busy_.begin(), busy_.end(), worker);
    if (it != busy_.end()) {
      busy_.erase(it);
      worker->Uninit();
      free_.push_back(worker);
    }
    StartPending(&unstarted);
  }
  ReportUnstarted(unstarted);
}

void CAddExpTask::ReportUnstarted(const std::vector<Unstarted>& unstarted) {
  for (const Unstarted& award : unstarted) {
    SendAwardFailure(award.product_key, award.task_id, kCallNotStartedCode);
  }
}

size_t CAddExpTask::busy_count() {
  std::lock_guard<CJXMutex> hold(*this);
  return busy_.size();
}

size_t CAddExpTask::free_count() {
  std::lock_guard<CJXMutex> hold(*this);
  return free_.size();
}

size_t CAddExpTask::pending_count() {
  std::lock_guard<CJXMutex> hold(*this);
  return pending_.size();
}

}  // namespace tolvid
