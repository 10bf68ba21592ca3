#include "request_queue.h"

#include <new>

#include "transfer.h"

namespace netul {

bool CRequestQueue::PushSend(std::unique_ptr<CTransfer>& transfer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  try {
    commands_.reserve(commands_.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  commands_.push_back(QueuedCommand{std::move(transfer), 0, 0});
  arrived_.notify_one();
  return true;
}

bool CRequestQueue::PushCancel(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  try {
    commands_.push_back(QueuedCommand{nullptr, id, 0});
  } catch (const std::bad_alloc&) {
    return false;
  }
  arrived_.notify_one();
  return true;
}

void CRequestQueue::PushFinished(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The network thread waits for this command; a worker has no other way to
  // report, so running out of memory here ends the process as it would any
  // other allocation failure of the standard library.
  commands_.push_back(QueuedCommand{nullptr, 0, id});
  arrived_.notify_one();
}

std::vector<QueuedCommand> CRequestQueue::Wait(std::chrono::steady_clock::time_point deadline,
                                               bool* closed) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Close() ends one wait; after that only commands (the workers' reports)
  // and the deadline do.
  arrived_.wait_until(lock, deadline,
                      [this] { return !commands_.empty() || (closed_ && !close_taken_); });
  *closed = closed_;
  if (closed_) close_taken_ = true;
  std::vector<QueuedCommand> taken;
  taken.swap(commands_);
  return taken;
}

void CRequestQueue::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  arrived_.notify_one();
}

bool CRequestQueue::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

}  // namespace netul
