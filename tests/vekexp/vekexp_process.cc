/*
 * Both ways of running the child go through Spawn, which hands back the read ends of its pipes.
 * RunVekexp drains stdout and stderr together until both end or the deadline passes, then reaps
 * the child. VekexpProcess keeps the pid and the stdout pipe between calls: Start fills them,
 * NextLine cuts lines out of a buffer that outlives the call, and Signal or the destructor reaps
 * the child. A pid_ of 0 or less means there is no child to signal.
 */
#include "vekexp_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tolvid/platform.h"

extern char** environ;

#ifndef VEKEXP_PATH
#error "VEKEXP_PATH must be defined"
#endif

namespace vekexptest {
namespace {

using Clock = std::chrono::steady_clock;

int LeftMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at 0 because poll takes a negative timeout as a wait without end.
  return left < 0 ? 0 : static_cast<int>(left);
}

// Spawns vekexp with stdout (and stderr when err_fd is not null) on pipes.
pid_t Spawn(const std::vector<std::string>& args, int* out_fd, int* err_fd) {
  int out[2], err[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of the child; the copies made by the dup2 actions
  // below do not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  if (err_fd != nullptr && pipe2(err, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (err_fd != nullptr) posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> argv = {VEKEXP_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or its reads would never see the end of the output after
  // the child exits.
  close(out[1]);
  if (err_fd != nullptr) close(err[1]);
  *out_fd = out[0];
  if (err_fd != nullptr) *err_fd = err[0];
  return pid;
}

}  // namespace

RunResult RunVekexp(const std::vector<std::string>& args, int timeout_ms) {
  RunResult result;
  int out = -1, err = -1;
  const pid_t pid = Spawn(args, &out, &err);
  if (pid <= 0) return result;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool out_open = true, err_open = true;
  while ((out_open || err_open) && LeftMs(deadline) > 0) {
    // poll skips an entry with a negative descriptor and sets its revents to 0, so a finished
    // stream drops out while the other is still read.
    pollfd p[2] = {{out_open ? out : -1, POLLIN, 0}, {err_open ? err : -1, POLLIN, 0}};
    if (poll(p, 2, LeftMs(deadline)) <= 0) break;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, since a closed pipe may report POLLHUP without POLLIN; the read then
      // returns 0 and ends the stream.
      if (p[i].revents == 0) continue;
      const ssize_t n = read(p[i].fd, buffer, sizeof(buffer));
      if (n <= 0) {
        (i == 0 ? out_open : err_open) = false;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  close(out);
  close(err);
  int status = 0;
  if (out_open || err_open) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  if (!out_open && !err_open && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

VekexpProcess::~VekexpProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

bool VekexpProcess::Start(const std::vector<std::string>& args) {
  pid_ = Spawn(args, &out_fd_, nullptr);
  return pid_ > 0;
}

std::optional<std::string> VekexpProcess::NextLine(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // Buffered lines go first, without waiting: "a\nb\nc" gives "a", then "b", and "c" stays until
    // its newline comes.
    if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    if (out_fd_ < 0 || LeftMs(deadline) == 0) return std::nullopt;
    // The child may be sending to this thread's windows: serve them.
    VekPumpMessages(0);
    pollfd p[2] = {{out_fd_, POLLIN, 0}, {VekMessageFd(), POLLIN, 0}};
    if (poll(p, 2, LeftMs(deadline)) < 0) return std::nullopt;
    if (p[0].revents != 0) {
      char buffer[4096];
      const ssize_t n = read(out_fd_, buffer, sizeof(buffer));
      if (n <= 0) {
        close(out_fd_);
        out_fd_ = -1;
      } else {
        buffer_.append(buffer, static_cast<size_t>(n));
      }
    }
  }
}

int VekexpProcess::Signal(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  bool ended = false;
  // At most 10 s: a child that does not end on the signal fails the test.
  for (int i = 0; i < 10000 && !ended; ++i) {
    ended = waitpid(pid_, &status, WNOHANG) == pid_;
    if (!ended) usleep(1000);
  }
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  // The child is reaped, so the destructor must not signal this pid again. out_fd_ stays open, and
  // NextLine can still read what is left.
  pid_ = 0;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vekexptest
