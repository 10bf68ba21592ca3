// The message pump of the thread that called Start, as a poll loop: the
// platform's VekMessageFd tells when the thread's windows have something to
// dispatch, and a signal descriptor ends the loop on SIGINT or SIGTERM.
#pragma once

#include <functional>

#include "scoped_fd.h"

namespace vekexp {

enum class LoopResult { kDone, kTimeout, kInterrupted, kFailed };

class MessageLoop {
 public:
  // Blocks SIGINT and SIGTERM for the process (call before any thread
  // starts, so every thread inherits the mask) and takes them through a
  // signal descriptor instead.
  static void BlockStopSignals();

  MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Dispatches the calling thread's messages until `done` holds (checked
  // after every dispatch and every `check_ms`), timeout_ms passes (-1:
  // never) or a stop signal arrives.
  LoopResult Run(const std::function<bool()>& done, int timeout_ms, int check_ms = 50);

  // Dispatches for timeout_ms, unless a stop signal arrives first.
  LoopResult RunFor(int timeout_ms) {
    return Run([] { return false; }, timeout_ms, timeout_ms);
  }

  bool interrupted() const { return interrupted_; }

 private:
  ScopedFd signals_;
  bool interrupted_ = false;
};

}  // namespace vekexp
