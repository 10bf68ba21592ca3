#include "request_queue.h"

#include <new>

#include "transfer.h"

namespace netul {
bool CRequestQueue::PushSend(std::unique_ptr<CTransfer>& transfer) {
  IQueueOwner* owner = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ != nullptr && owner_thread_ == std::this_thread::get_id()) owner = owner_;
    if (closed_) return false;
    try {
      commands_.reserve(commands_.size() + 1);
    } catch (const std::bad_alloc&) {
      return false;
    }
    commands_.push_back(QueuedCommand{std::move(transfer), 0});
    WakeIfWaiting();
  }
  // Only the owner's own thread gets here with `owner` set, and that thread
  // unbinds before the owner goes away.
  if (owner != nullptr) owner->OnOwnSend();
  return true;
}

void CRequestQueue::BindOwner(IQueueOwner* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  owner_ = owner;
  owner_thread_ = std::this_thread::get_id();
}

bool CRequestQueue::PushCancel(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  try {
    commands_.push_back(QueuedCommand{nullptr, id});
  } catch (const std::bad_alloc&) {
    return false;
  }
  WakeIfWaiting();
  return true;
}

std::vector<QueuedCommand> CRequestQueue::TakeAll(bool* closed) {
  std::lock_guard<std::mutex> lock(mutex_);
  *closed = closed_;
  std::vector<QueuedCommand> taken;
  taken.swap(commands_);
  return taken;
}

bool CRequestQueue::PrepareToWait() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!commands_.empty() || closed_) return false;
  waiting_ = true;
  return true;
}

void CRequestQueue::DoneWaiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_ = false;
}

void CRequestQueue::WakeIfWaiting() {
  // Under mutex_. One wake-up is enough until the thread waits again: the
  // byte it leaves in the multi handle's wake-up channel ends the next poll
  // at once even when the thread had not yet entered it.
  if (!waiting_) return;
  waiting_ = false;
  curl_multi_wakeup(multi_);
}

void CRequestQueue::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  closed_ = true;
  curl_multi_wakeup(multi_);
}

bool CRequestQueue::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

}  // namespace netul
