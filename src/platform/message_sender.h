// Which process a window message comes from, for window procedures that
// accept some messages only from their own process.
#pragma once

#include <cstdint>

#include "platform/export.h"

namespace platform {

// The process id of the sender of the message that the calling thread's
// window procedure handles right now: the connected peer for WM_COPYDATA and
// messages posted from another process, this process for everything else
// (own posts, timers, direct sends, WM_CREATE and WM_DESTROY). Outside a
// window procedure: this process. On Windows, where the system does not say
// who posted or sent a message, a WM_COPYDATA reports the process of its
// sender window and a message posted by another process reports 0.
VEK_PLATFORM_EXPORT uint32_t MessageSenderPid();

// True when MessageSenderPid() is this process.
VEK_PLATFORM_EXPORT bool MessageFromOwnProcess();

namespace wnd {

// On Windows: a sender whose process is not known (a message posted by
// another process, a WM_COPYDATA without a sender window); MessageSenderPid
// then reports 0.
constexpr uint32_t kUnknownSenderPid = 0xFFFFFFFFu;

// Marks the messages dispatched on this thread during its lifetime as sent
// by `pid` (0: this process); scopes nest.
class SenderScope {
 public:
  explicit SenderScope(uint32_t pid);
  SenderScope(const SenderScope&) = delete;
  SenderScope& operator=(const SenderScope&) = delete;
  ~SenderScope();

 private:
  uint32_t saved_;
};

}  // namespace wnd
}  // namespace platform
