/*
 * Maps window handles to window objects behind one mutex. A handle starts as a null placeholder
 * made by Reserve, which Install then replaces with the window or Unreserve takes back. Lookups
 * treat a placeholder as no window. Lists are copies of shared pointers, so callers can walk them
 * without the lock while the windows stay alive.
 */
#include "platform/window_table.h"

#include <unistd.h>

#include <algorithm>

namespace platform::wnd {

WindowTable& WindowTable::Get() {
  // Leaked on purpose: threads may still destroy windows during exit.
  static WindowTable& table = *new WindowTable();
  return table;
}

VekHwnd WindowTable::Reserve() {
  const uint32_t pid = WindowFiles::OwnPid() & kHandlePidMask;
  std::lock_guard<std::mutex> hold(mutex_);
  for (uint32_t tries = 0; tries < kHandleCounterLimit; ++tries) {
    // The counter wraps and may meet handles still in use; emplace then fails and the next value
    // is tried, until one full round yields 0.
    uint32_t counter = next_counter_;
    next_counter_ = (next_counter_ + 1) % kHandleCounterLimit;
    VekHwnd handle = pid | (counter << kHandlePidBits);
    if (windows_.emplace(handle, nullptr).second) return handle;
  }
  return 0;
}

void WindowTable::Unreserve(VekHwnd handle) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = windows_.find(handle);
  // Only a placeholder goes; an installed window stays until Remove.
  if (it != windows_.end() && it->second == nullptr) windows_.erase(it);
}

void WindowTable::Install(std::shared_ptr<LocalWindow> window) {
  std::lock_guard<std::mutex> hold(mutex_);
  windows_[window->handle] = std::move(window);
}

std::shared_ptr<LocalWindow> WindowTable::Remove(VekHwnd handle) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = windows_.find(handle);
  if (it == windows_.end() || it->second == nullptr) return nullptr;
  // Moved out so that the last reference, if this is it, drops in the caller and not under mutex_.
  std::shared_ptr<LocalWindow> window = std::move(it->second);
  windows_.erase(it);
  return window;
}

std::shared_ptr<LocalWindow> WindowTable::Find(VekHwnd handle) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = windows_.find(handle);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<LocalWindow>> WindowTable::All() const {
  std::vector<std::shared_ptr<LocalWindow>> all;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& [handle, window] : windows_) {
      if (window != nullptr) all.push_back(window);
    }
  }
  std::sort(all.begin(), all.end(),
            [](const auto& a, const auto& b) { return a->handle < b->handle; });
  return all;
}

std::vector<std::shared_ptr<LocalWindow>> WindowTable::OwnedBy(const MessageQueue* queue) const {
  std::vector<std::shared_ptr<LocalWindow>> owned;
  std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& [handle, window] : windows_) {
    if (window != nullptr && window->queue.get() == queue) owned.push_back(window);
  }
  return owned;
}

}  // namespace platform::wnd
