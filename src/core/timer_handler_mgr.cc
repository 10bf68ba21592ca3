#include "core/timer_handler_mgr.h"

#include <algorithm>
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

void CTimerHandlerMgr::Dispose(CTimerHandler* handler, std::vector<CTimerHandler*>* doomed) {
  bool running = false;
  for (Running* run : running_) {
    if (run->handler == handler) {
      run->dropped = true;
      running = true;
    }
  }
  if (!running && handler->owned()) doomed->push_back(handler);
}

void CTimerHandlerMgr::Destroy(const std::vector<CTimerHandler*>& doomed) {
  for (CTimerHandler* handler : doomed) delete handler;
}

int32_t CTimerHandlerMgr::AddHandler(int32_t id, int32_t interval, CTimerHandler* handler) {
  if (handler == nullptr) return 0;
  std::vector<CTimerHandler*> doomed;
  {
    std::lock_guard<CJXMutex> guard(*this);
    if (id == 0) {
      id = NextId();
      handler->set_owned(true);
    }
    Registration& slot = registrations_[id];
    // The replaced handler never runs; an owned one would otherwise be lost.
    if (slot.handler != nullptr && slot.handler != handler) Dispose(slot.handler, &doomed);
    slot.clock = clock_.load();
    slot.interval = interval;
    slot.handler = handler;
  }
  Destroy(doomed);
  return 1;
}

void CTimerHandlerMgr::RemoveDelayedAward() {
  std::vector<CTimerHandler*> doomed;
  {
    std::lock_guard<CJXMutex> guard(*this);
    auto it = registrations_.find(9);
    if (it == registrations_.end()) return;
    CTimerHandler* handler = it->second.handler;
    registrations_.erase(it);
    Dispose(handler, &doomed);
  }
  Destroy(doomed);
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
  Running run{nullptr, false};
  bool owned = false;
  {
    std::lock_guard<CJXMutex> guard(*this);
    auto it = registrations_.find(id);
    if (it == registrations_.end()) return 0;
    run.handler = it->second.handler;
    // A handler already running (on another thread, or further up this
    // one's stack) is not entered a second time.
    for (Running* other : running_) {
      if (other->handler == run.handler) return 1;
    }
    run.handler->set_product_key(product_key_);
    owned = run.handler->owned();
    running_.push_back(&run);
  }

  // No lock of the manager is held while the handler works: it may take
  // other locks, broadcast and wait, and it may change this manager.
  const int32_t finished = run.handler->OnTimer();

  bool destroy = false;
  {
    std::lock_guard<CJXMutex> guard(*this);
    running_.erase(std::find(running_.begin(), running_.end(), &run));
    if (run.dropped) {
      // Replaced, removed or cleared while running: the registration (if
      // any) belongs to someone else now.
      destroy = owned;
    } else {
      auto it = registrations_.find(id);
      const bool still_mine = it != registrations_.end() && it->second.handler == run.handler;
      if (finished != 0) {
        if (still_mine) registrations_.erase(it);
        destroy = owned;
      } else if (still_mine) {
        it->second.clock = clock_.load();
      }
    }
  }
  if (destroy) delete run.handler;
  return 1;
}

void CTimerHandlerMgr::Clear() {
  std::vector<CTimerHandler*> doomed;
  {
    std::lock_guard<CJXMutex> guard(*this);
    clock_.store(0);
    std::map<int32_t, Registration> old;
    old.swap(registrations_);
    for (auto& [id, reg] : old) Dispose(reg.handler, &doomed);
    next_id_ = kAutomaticIdBase;
  }
  Destroy(doomed);
}

std::vector<int32_t> CTimerHandlerMgr::RegisteredIds() {
  std::lock_guard<CJXMutex> guard(*this);
  std::vector<int32_t> ids;
  for (const auto& [id, reg] : registrations_) ids.push_back(id);
  return ids;
}

}  // namespace tolvid
