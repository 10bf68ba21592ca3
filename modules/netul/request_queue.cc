/*
 * Passes sends and cancels to the thread that drives a curl multi handle. Each push appends under
 * the mutex and wakes that thread, which collects the whole batch with TakeAll; commands queued
 * before Close are still handed out.
 */
#include "request_queue.h"

#include <new>

#include "transfer.h"

namespace netul {

bool CRequestQueue::PushSend(std::unique_ptr<CTransfer>& transfer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  try {
    // Growing first means the push_back below cannot fail after the move, so a false return leaves
    // `transfer` with the caller.
    commands_.reserve(commands_.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  commands_.push_back(QueuedCommand{std::move(transfer), 0});
  curl_multi_wakeup(multi_);
  return true;
}

bool CRequestQueue::PushCancel(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  try {
    commands_.push_back(QueuedCommand{nullptr, id});
  } catch (const std::bad_alloc&) {
    return false;
  }
  curl_multi_wakeup(multi_);
  return true;
}

std::vector<QueuedCommand> CRequestQueue::TakeAll(bool* closed) {
  std::lock_guard<std::mutex> lock(mutex_);
  *closed = closed_;
  std::vector<QueuedCommand> taken;
  taken.swap(commands_);
  return taken;
}

void CRequestQueue::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Once closed_ is set, neither a push nor a second Close touches multi_ again.
  if (closed_) return;
  closed_ = true;
  curl_multi_wakeup(multi_);
}

bool CRequestQueue::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

}  // namespace netul
