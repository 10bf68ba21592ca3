/*
 * Spawns the service with pipes on its standard input and output, learns the bound port from the
 * first output line, and later signals the process and reaps it. A nonzero pid_ marks a process
 * not yet reaped: Start() refuses to run while it is set, Kill() leaves it set, and Stop() clears
 * it once waiting is over. A runner can therefore be started again after Stop(), but not straight
 * after Kill(). The input pipe's write end stays open in channel_ from the spawn until Stop().
 */
#include "member_service_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "test_env.h"

extern char** environ;

#ifndef VEK_MEMBER_SERVICE_PATH
#error "VEK_MEMBER_SERVICE_PATH must be defined"
#endif

namespace vektest {
namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 10000;

std::string NewFolder() {
  // The counter gives each call its own folder, member-service-0, then member-service-1, even from
  // several threads; an empty result means the folder could not be made.
  static std::atomic<int> counter{0};
  const std::string path = TempRoot() + "/member-service-" + std::to_string(counter.fetch_add(1));
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return ec ? std::string() : path;
}

// Waits for `pid` to end within `timeout_ms`; true with `status` set when it did.
bool WaitForExit(pid_t pid, int timeout_ms, int* status) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    // A pidfd becomes readable when the process ends, so poll() can wait with a limit, which
    // waitpid() cannot. The waitpid() below then collects the status without a further wait.
    pollfd p{pidfd, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    close(pidfd);
    if (ready <= 0) return false;
    return waitpid(pid, status, 0) == pid;
  }
  // No pidfd on this kernel: check at short intervals.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

std::string MemberServicePath() { return VEK_MEMBER_SERVICE_PATH; }

MemberServiceRunner::~MemberServiceRunner() { Stop(); }

std::string MemberServiceRunner::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

bool MemberServiceRunner::Start(const std::vector<std::string>& args) {
  if (pid_ != 0) return false;
  std::vector<std::string> argv = {MemberServicePath(), "--stop-on-stdin-eof"};
  // A free port unless the caller names one (the service refuses an option given twice).
  if (std::find(args.begin(), args.end(), "--port") == args.end()) {
    argv.insert(argv.end(), {"--port", "0"});
  }
  const bool own_config = std::find(args.begin(), args.end(), "--deploy-config") != args.end();
  deploy_config_.clear();
  if (!own_config) {
    const std::string folder = NewFolder();
    if (folder.empty()) return false;
    deploy_config_ = folder + "/tolvid_deploy.ini";
    argv.push_back("--write-deploy-config");
    argv.push_back(deploy_config_);
  }
  argv.insert(argv.end(), args.begin(), args.end());

  int out_pipe[2];
  int in_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the service. If it inherited the write end
  // of its own standard input, it would never see end of file there. The dup2 copies made below do
  // not carry the flag.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return false;
  if (pipe2(in_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  std::vector<char*> raw;
  // These pointers lead into the strings of argv, which must stay unchanged until the spawn.
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of the write end closed, a service that exits early gives end of file
  // in the read loop instead of using up the whole time limit.
  close(out_pipe[1]);
  close(in_pipe[0]);
  if (spawned != 0) {
    close(out_pipe[0]);
    close(in_pipe[1]);
    return false;
  }
  // Set before the port is known, so that the Stop() on the failure path below has a process to
  // end and a pipe to close.
  pid_ = pid;
  channel_ = in_pipe[1];

  // Read the first line within the time limit.
  std::string line;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  // The line may arrive in pieces, so reading goes on until a newline, 256 bytes, end of file or
  // the deadline; each poll() gets only the time still left.
  while (line.find('\n') == std::string::npos && line.size() < 256) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p{out_pipe[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[256];
    const ssize_t n = read(out_pipe[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  close(out_pipe[0]);
  const std::string prefix = "listening on 127.0.0.1:";
  if (line.rfind(prefix, 0) == 0) port_ = std::atoi(line.c_str() + prefix.size());
  if (port_ <= 0) {
    port_ = 0;
    Stop();
    return false;
  }
  return true;
}

int MemberServiceRunner::Stop() {
  if (pid_ == 0) return -1;
  int status = -1;
  kill(pid_, SIGTERM);
  if (!WaitForExit(pid_, kStopTimeoutMs, &status)) {
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this wait needs no limit; it also fills in the status that the
    // timed wait did not deliver.
    waitpid(pid_, &status, 0);
  }
  if (channel_ >= 0) close(static_cast<int>(channel_));
  channel_ = -1;
  pid_ = 0;
  port_ = 0;
  return status;
}

// The process is not reaped here, so its id stays reserved and the later signal and wait in Stop()
// still refer to it.
bool MemberServiceRunner::Kill() { return pid_ != 0 && kill(pid_, SIGKILL) == 0; }

}  // namespace vektest
