#include "core/timer_handler_mgr.h"

#include <mutex>

namespace tolvid {

CTimerHandlerMgr::~CTimerHandlerMgr() { Clear(); }

void CTimerHandlerMgr::Init(const char16_t* product_key) {
  std::lock_guard<CJXMutex> guard(*this);
  if (product_key != nullptr) product_key_ = product_key;
  next_id_ = kAutomaticIdBase;
  clock_.store(0);
}

int32_t CTimerHandlerMgr::NextId() {
  ++next_id_;
  if (next_id_ > kLastAutomaticId) next_id_ = kAutomaticIdBase + 1;
  return next_id_;
}

void CTimerHandlerMgr::Dispose(CTimerHandler* handler) {
  if (handler == running_) {
    running_dropped_ = true;
    return;
  }
  if (handler->owned()) delete handler;
}

int32_t CTimerHandlerMgr::AddHandler(int32_t id, int32_t interval, CTimerHandler* handler) {
  if (handler == nullptr) return 0;
  std::lock_guard<CJXMutex> guard(*this);
  if (id == 0) {
    id = NextId();
    handler->set_owned(true);
  }
  Registration& slot = registrations_[id];
  // The replaced handler never runs; an owned one would otherwise be lost.
  if (slot.handler != nullptr && slot.handler != handler) Dispose(slot.handler);
  slot.clock = clock_.load();
  slot.interval = interval;
  slot.handler = handler;
  return 1;
}

void CTimerHandlerMgr::RemoveDelayedAward() {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = registrations_.find(9);
  if (it == registrations_.end()) return;
  CTimerHandler* handler = it->second.handler;
  registrations_.erase(it);
  Dispose(handler);
}

int32_t CTimerHandlerMgr::HasLevelChange() {
  std::lock_guard<CJXMutex> guard(*this);
  return registrations_.count(7) != 0 ? 1 : 0;
}

void CTimerHandlerMgr::Tick() {
  const int32_t now = clock_.fetch_add(kTickSeconds) + kTickSeconds;
  std::vector<int32_t> due;
  {
    std::lock_guard<CJXMutex> guard(*this);
    for (const auto& [id, reg] : registrations_) {
      // Wrapping subtraction: the clock is compared as the signed difference.
      const int32_t elapsed =
          static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(reg.clock));
      if (elapsed >= reg.interval) due.push_back(id);
    }
  }
  for (int32_t id : due) Fire(id);
}

int32_t CTimerHandlerMgr::Fire(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = registrations_.find(id);
  if (it == registrations_.end()) return 0;
  CTimerHandler* handler = it->second.handler;
  handler->set_product_key(product_key_);
  const bool owned = handler->owned();

  CTimerHandler* const outer_running = running_;
  const bool outer_dropped = running_dropped_;
  running_ = handler;
  running_dropped_ = false;
  const int32_t finished = handler->OnTimer();
  const bool dropped = running_dropped_;
  running_ = outer_running;
  running_dropped_ = outer_dropped;

  if (dropped) {
    // The handler replaced or removed its own registration while running;
    // the registration now belongs to someone else.
    if (owned) delete handler;
    return 1;
  }
  it = registrations_.find(id);
  const bool still_mine = it != registrations_.end() && it->second.handler == handler;
  if (finished != 0) {
    if (still_mine) registrations_.erase(it);
    if (owned) delete handler;
  } else if (still_mine) {
    it->second.clock = clock_.load();
  }
  return 1;
}

void CTimerHandlerMgr::Clear() {
  std::lock_guard<CJXMutex> guard(*this);
  clock_.store(0);
  std::map<int32_t, Registration> old;
  old.swap(registrations_);
  for (auto& [id, reg] : old) Dispose(reg.handler);
  next_id_ = kAutomaticIdBase;
}

std::vector<int32_t> CTimerHandlerMgr::RegisteredIds() {
  std::lock_guard<CJXMutex> guard(*this);
  std::vector<int32_t> ids;
  for (const auto& [id, reg] : registrations_) ids.push_back(id);
  return ids;
}

}  // namespace tolvid
