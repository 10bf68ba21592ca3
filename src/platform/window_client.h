// The sending side of window messages to windows of other threads and
// processes: one per thread, with a small cache of open connections so a
// stream of sends to the same window does not connect every time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/message_frame.h"
#include "platform/scoped_fd.h"
#include "tolvid/platform.h"

namespace platform::wnd {

class WindowClient {
 public:
  // The calling thread's client.
  static WindowClient& ForThisThread();

  WindowClient() = default;
  WindowClient(const WindowClient&) = delete;
  WindowClient& operator=(const WindowClient&) = delete;

  // Sends WM_COPYDATA over the window's socket and waits up to timeout_ms
  // for the reply, serving incoming sends to this thread's windows while it
  // waits. False when the window is unreachable or no reply came in time.
  bool Send(VekHwnd target, VekHwnd from, uintptr_t code, const void* data, uint32_t size,
            uint32_t timeout_ms, intptr_t* result);

  // Hands a posted message to the window's socket; false when it cannot.
  bool Post(VekHwnd target, uint32_t message, uintptr_t wparam, intptr_t lparam);

 private:
  struct Link {
    VekHwnd target = 0;
    ScopedFd fd;
    uint32_t receive_timeout_ms = 0;  // SO_RCVTIMEO set on fd; 0: none
    bool fresh = false;               // connected for this request
  };
  // An idle cached connection to target, or a new one (fresh); its fd is
  // invalid when the window cannot be reached.
  Link Take(VekHwnd target, uint32_t timeout_ms);
  // Keeps a connection that is between requests for the next use.
  void Keep(Link link);
  // Reads the reply header of a send before the deadline.
  bool ReadReply(Link& link, uint32_t timeout_ms, int64_t deadline_ms, FrameHeader* reply);

  std::vector<Link> idle_;  // most recently used last
  uint32_t next_sequence_ = 1;
};

}  // namespace platform::wnd
