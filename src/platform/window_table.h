// The windows of this process: handle to procedure, owner thread's queue
// and published files. Any thread may look windows up; only the owner
// thread creates or destroys its windows.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/window_files.h"
#include "tolvid/platform.h"

namespace platform::wnd {

class MessageQueue;

struct LocalWindow {
  VekHwnd handle = 0;
  WindowText text;
  VekWndProc proc = nullptr;
  void* user = nullptr;
  std::shared_ptr<MessageQueue> queue;  // the owner thread's queue
  std::unique_ptr<WindowFiles> files;
  bool destroying = false;  // owner thread only
};

class WindowTable {
 public:
  // The process-wide table (never destroyed, so windows can be looked up
  // while other static objects are being torn down).
  static WindowTable& Get();

  WindowTable(const WindowTable&) = delete;
  WindowTable& operator=(const WindowTable&) = delete;

  // Reserves a free handle of this process; 0 when every counter value is
  // taken.
  VekHwnd Reserve();
  // Gives back a reserved handle that never became a window.
  void Unreserve(VekHwnd handle);
  // Installs the window under its reserved handle.
  void Install(std::shared_ptr<LocalWindow> window);
  // Removes the window; returns it (null when absent).
  std::shared_ptr<LocalWindow> Remove(VekHwnd handle);

  // The window (null when it is not a window of this process).
  std::shared_ptr<LocalWindow> Find(VekHwnd handle) const;
  // Every window of this process, by handle.
  std::vector<std::shared_ptr<LocalWindow>> All() const;
  // The windows owned by `queue`'s thread.
  std::vector<std::shared_ptr<LocalWindow>> OwnedBy(const MessageQueue* queue) const;

 private:
  WindowTable() = default;
  mutable std::mutex mutex_;
  std::unordered_map<VekHwnd, std::shared_ptr<LocalWindow>> windows_;  // null: reserved
  uint32_t next_counter_ = 0;
};

}  // namespace platform::wnd
