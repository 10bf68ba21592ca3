/*
 * Counts entries per thread under one lock, so that shutting can wait for other threads yet
 * tolerate the caller's own entries.
 */
#include "instance/call_gate.h"

namespace tolvid {

bool CCallGate::Enter() {
  std::lock_guard<std::mutex> hold(lock_);
  if (shut_) return false;
  ++inside_[std::this_thread::get_id()];
  return true;
}

void CCallGate::Leave() {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = inside_.find(std::this_thread::get_id());
  if (it == inside_.end()) return;
  // Entries of one thread nest: two Enters need two Leaves before the thread counts as gone.
  if (--it->second == 0) inside_.erase(it);
  left_.notify_all();
}

void CCallGate::ShutAndDrain() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> hold(lock_);
  shut_ = true;
  left_.wait(hold, [&] {
    return inside_.empty() || (inside_.size() == 1 && inside_.begin()->first == self);
  });
}

bool CCallGate::shut() const {
  std::lock_guard<std::mutex> hold(lock_);
  return shut_;
}

}  // namespace tolvid
