/*
 * Keeps the latency and fault rules and answers, per request, how long to wait and which failure
 * to show. LatencyFor only reads its rules, while Take uses them up. One mutex guards both lists
 * and the interrupt flag, which Sleep watches through a condition variable.
 */
#include "fault_injector.h"

#include <algorithm>

namespace member_service {

FaultKind ParseFaultKind(const std::string& name) {
  if (name == "close") return FaultKind::kClose;
  if (name == "cut") return FaultKind::kCut;
  if (name == "http500") return FaultKind::kHttp500;
  if (name == "errno") return FaultKind::kErrno;
  if (name == "nonjson") return FaultKind::kNonJson;
  if (name == "array") return FaultKind::kJsonArray;
  if (name == "noguid") return FaultKind::kNoGuid;
  if (name == "wrongguid") return FaultKind::kWrongGuid;
  return FaultKind::kNone;
}

bool CFaultInjector::Target::Matches(const std::string& m, const std::string& p) const {
  if (!method.empty() && method != m) return false;
  if (!path.empty()) {
    if (path.back() == '*') {
      if (p.compare(0, path.size() - 1, path, 0, path.size() - 1) != 0) return false;
    } else if (path != p) {
      return false;
    }
  }
  return true;
}

bool CFaultInjector::SetLatency(const std::string& method, const std::string& path, int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Removing the old rule first lets a target be replaced when the table is full, and makes a zero
  // or negative delay a plain removal.
  latency_.erase(std::remove_if(latency_.begin(), latency_.end(),
                                [&](const LatencyRule& rule) {
                                  return rule.target.method == method && rule.target.path == path;
                                }),
                 latency_.end());
  if (ms <= 0) return true;
  if (latency_.size() >= kMaxRules) return false;
  latency_.push_back({{method, path}, ms});
  return true;
}

bool CFaultInjector::AddFault(const std::string& method, const std::string& path, FaultKind kind,
                              int code, int count, bool each) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (faults_.size() >= kMaxRules) return false;
  if (kind != FaultKind::kNone && count > 0) {
    faults_.push_back({{method, path}, kind, code, count, each, {}});
  }
  return true;
}

int CFaultInjector::LatencyFor(const std::string& method, const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int ms = 0;
  for (const LatencyRule& rule : latency_) {
    if (rule.target.Matches(method, path)) ms = std::max(ms, rule.ms);
  }
  return ms;
}

FaultDecision CFaultInjector::Take(const std::string& method, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!it->target.Matches(method, path)) continue;
    // The insert fails when this rule has already failed the call; the search then moves on, so a
    // later rule may still apply.
    if (it->each && !it->failed_calls.insert(method.empty() ? path : method).second) continue;
    // Copied before the erase below, which invalidates the iterator.
    FaultDecision decision{it->kind, it->code};
    if (--it->remaining <= 0) faults_.erase(it);
    return decision;
  }
  return {};
}

void CFaultInjector::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  latency_.clear();
  faults_.clear();
}

bool CFaultInjector::Sleep(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait releases the mutex, so other requests proceed meanwhile. It yields false on a
  // timeout, hence the negation.
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return interrupted_; });
}

void CFaultInjector::Interrupt() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a Sleep about to wait cannot miss it. Clear leaves it set.
    interrupted_ = true;
  }
  wake_.notify_all();
}

}  // namespace member_service
