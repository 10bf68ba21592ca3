/*
 * Starts the member service as a child process, learns its port from the first line it prints, and
 * later stops it and collects its error output. Three pipes connect the two: the child's stdout
 * and stderr are read here, and the write end of its stdin is held open while it runs. Start() and
 * Stop() share the pid, port and descriptors; a pid of 0 means that no service is running, and
 * Stop() restores that state so Start() can be called again.
 */
#include "member_service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "scoped_fd.h"

extern char** environ;

namespace vekexp {

// True means the child has been reaped and `status` filled in. After false it may still be running
// and remains the caller's to reap, as Stop() does following SIGKILL.
bool WaitForExit(pid_t pid, int timeout_ms, int* status) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // A pidfd becomes readable when the process ends, so a single poll covers the whole wait and the
  // waitpid after it does not block.
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    close(pidfd);
    return ready > 0 && waitpid(pid, status, 0) == pid;
  }
  // No pidfd on this kernel: check at short intervals.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool MemberServiceProcess::Start(const std::string& program, const std::vector<std::string>& args,
                                 int timeout_ms, std::string* error) {
  if (pid_ != 0) {
    *error = "the member service is already running";
    return false;
  }
  if (access(program.c_str(), X_OK) != 0) {
    *error = "no member service at " + program +
             " (build it: cmake --build --preset default --target member-service)";
    return false;
  }
  std::vector<std::string> argv = {program, "--stop-on-stdin-eof"};
  argv.insert(argv.end(), args.begin(), args.end());

  int out_pipe[2], err_pipe[2], in_pipe[2];
  // O_CLOEXEC keeps the original descriptors out of the child, which gets just the three dup2
  // copies. If the child inherited the write end of its own stdin, it would never see end of file
  // there.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return false;
  ScopedFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return false;
  ScopedFd err_read(err_pipe[0]), err_write(err_pipe[1]);
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return false;
  ScopedFd in_read(in_pipe[0]), in_write(in_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
  std::vector<char*> raw;
  // These pointers refer into the strings of argv, which must not change until posix_spawn has
  // returned.
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to close its copies of the child's ends; with a write end still open here,
  // reading would not report end of file after the child exits.
  out_write.Reset();
  err_write.Reset();
  in_read.Reset();
  if (spawned != 0) {
    *error = "cannot start " + program;
    return false;
  }
  // Recorded before waiting for the first line, so that Stop() can end a child that never reports
  // a port.
  pid_ = pid;
  stdin_fd_ = in_write.Release();

  // The first line on stdout, or whatever it says on stderr before it ends.
  std::string out, err;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool out_open = true, err_open = true;
  while (out.find('\n') == std::string::npos && (out_open || err_open) && out.size() < 4096 &&
         err.size() < 4096) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    // poll ignores an entry whose descriptor is -1. A closed pipe left in the set would be
    // reported as ready each time and keep the loop spinning.
    pollfd p[2] = {{out_open ? out_read.get() : -1, POLLIN, 0},
                   {err_open ? err_read.get() : -1, POLLIN, 0}};
    if (poll(p, 2, static_cast<int>(left)) <= 0) break;
    char buffer[512];
    for (int i = 0; i < 2; ++i) {
      if (p[i].revents == 0) continue;
      const ssize_t n = read(p[i].fd, buffer, sizeof(buffer));
      if (n <= 0) {
        (i == 0 ? out_open : err_open) = false;
      } else {
        (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  const std::string prefix = "listening on 127.0.0.1:";
  if (out.rfind(prefix, 0) == 0) port_ = std::atoi(out.c_str() + prefix.size());
  if (port_ > 0) {
    // The read ends stay open after a successful start, because a child writing to a pipe without
    // a reader gets SIGPIPE or an error.
    stdout_fd_ = out_read.Release();
    stderr_fd_ = err_read.Release();
    return true;
  }

  Stop();
  while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
  // The message is cut to its first line, so further lines on stderr do not reach the caller.
  if (const size_t line = err.find('\n'); line != std::string::npos) err.resize(line);
  if (err.empty()) {
    *error = "the member service did not say it was listening within " +
             std::to_string(timeout_ms) + " ms";
  } else if (err.find("cannot listen") != std::string::npos) {
    *error = err + " (the port is taken: choose another with --port, or --port 0 for a free one)";
  } else {
    *error = err;
  }
  return false;
}

// Returns the raw wait status, to be read with WIFEXITED and its relatives, or -1 when nothing was
// running. The child gets 10 seconds after SIGTERM before SIGKILL.
int MemberServiceProcess::Stop() {
  if (pid_ == 0) return -1;
  int status = -1;
  kill(pid_, SIGTERM);
  if (!WaitForExit(pid_, 10000, &status)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
  if (stderr_fd_ >= 0) {
    // The service has ended: the pipe holds all it wrote.
    error_output_.clear();
    char buffer[4096];
    ssize_t n;
    // The size is tested before each read, so the text can pass 65536 by part of a buffer: at most
    // 65535 + 4096 = 69631 bytes.
    while (error_output_.size() < 65536 && (n = read(stderr_fd_, buffer, sizeof(buffer))) > 0) {
      error_output_.append(buffer, static_cast<size_t>(n));
    }
    close(stderr_fd_);
    stderr_fd_ = -1;
  }
  if (stdout_fd_ >= 0) close(stdout_fd_);
  stdout_fd_ = -1;
  pid_ = 0;
  port_ = 0;
  return status;
}

}  // namespace vekexp
