/*
 * Runs one thread's message pump until a caller's condition holds, time runs out or a stop signal
 * comes. The stop signals are blocked and read through a descriptor, so one poll call can wait for
 * them and for window messages together. A signal seen once stays recorded, so later runs end on
 * it too unless their condition holds first.
 */
#include "message_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <algorithm>
#include <chrono>

#include "tolvid/platform.h"

namespace vekexp {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void MessageLoop::BlockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

MessageLoop::MessageLoop() {
  const sigset_t set = StopSignals();
  signals_.Reset(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
}

LoopResult MessageLoop::Run(const std::function<bool()>& done, int timeout_ms, int check_ms) {
  using Clock = std::chrono::steady_clock;
  const int message_fd = VekMessageFd();
  if (message_fd < 0) return LoopResult::kFailed;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  while (true) {
    // Pumping comes before the tests, so even a timeout of 0 dispatches once.
    if (VekPumpMessages(0) < 0) return LoopResult::kFailed;
    if (done()) return LoopResult::kDone;
    if (interrupted_) return LoopResult::kInterrupted;
    int wait = std::max(check_ms, 1);
    if (timeout_ms >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return LoopResult::kTimeout;
      // With checks every 50 ms and 20 ms left, the wait is 20.
      wait = static_cast<int>(std::min<long long>(wait, left));
    }
    pollfd fds[2] = {{message_fd, POLLIN, 0}, {signals_.get(), POLLIN, 0}};
    const int ready = poll(fds, 2, wait);
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      // The descriptor is non-blocking, so the read fails once the queued signals are drained.
      signalfd_siginfo info;
      while (read(signals_.get(), &info, sizeof(info)) == sizeof(info)) interrupted_ = true;
    }
  }
}

}  // namespace vekexp
