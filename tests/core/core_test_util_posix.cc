// The child processes of the core tests on POSIX: posix_spawn with pipes on
// its standard input and output, waits by poll() on the pipe and the
// thread's message descriptor.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core_test_util.h"

// POSIX leaves this declaration to the program; passing it to posix_spawn gives the child our
// environment.
extern char** environ;

namespace coretest {

// -1 marks a descriptor that is closed or a process that is not running or already reaped.
struct ChildClient::Io {
  pid_t pid = -1;
  int in_fd = -1;
  int out_fd = -1;
};

std::vector<std::string> ClientPrograms() { return {VEK_CORE_CHILD_CLIENT}; }

// Does not touch the process: ~ChildClient has run Kill before io_ is destroyed.
void ChildClient::IoDeleter::operator()(Io* io) const {
  if (io->in_fd >= 0) close(io->in_fd);
  if (io->out_fd >= 0) close(io->out_fd);
  delete io;
}

bool ChildClient::Spawn(const std::string& program, const std::vector<std::string>& args) {
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0) return false;
  if (pipe(from_child) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return false;
  }
  std::vector<char*> argv;
  // argv only borrows the strings of program and args, which outlive the posix_spawn call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  // Without this the child would hold a write end of its own input pipe and never see that input
  // end.
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  // Our copy of the write end must go, or read() on out_fd would never report the end of the
  // child's output.
  close(from_child[1]);
  // Io takes our two ends before rc is checked, so a failed start still gets them closed; pid
  // stays -1 and Kill does nothing.
  io_.reset(new Io);
  io_->in_fd = to_child[1];
  io_->out_fd = from_child[0];
  if (rc != 0) return false;
  io_->pid = pid;
  return true;
}

void ChildClient::Kill() {
  if (!io_ || io_->pid <= 0) return;
  kill(io_->pid, SIGKILL);
  int status = 0;
  waitpid(io_->pid, &status, 0);
  // The reaped pid may be reused by the system, so it is forgotten; a later Kill or Wait then
  // returns at once.
  io_->pid = -1;
}

void ChildClient::CloseInput() {
  if (!io_ || io_->in_fd < 0) return;
  close(io_->in_fd);
  io_->in_fd = -1;
}

int ChildClient::Wait() {
  if (!io_ || io_->pid <= 0) return -1;
  int status = 0;
  const pid_t done = waitpid(io_->pid, &status, 0);
  io_->pid = -1;
  // A child ended by a signal gives -1, as does one that is not running.
  return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildClient::Command(const std::string& line) {
  const std::string text = line + "\n";
  size_t written = 0;
  while (written < text.size()) {
    // write() may take fewer bytes than asked, so the loop goes on from what was taken.
    const ssize_t n = write(io_->in_fd, text.data() + written, text.size() - written);
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

bool ChildClient::ReadMore(int timeout_ms) {
  // Serve this thread's windows (requests of the child) while waiting.
  const int message_fd = VekMessageFd();
  pollfd fds[2] = {{io_->out_fd, POLLIN, 0}, {message_fd, POLLIN, 0}};
  const int ready = poll(fds, message_fd >= 0 ? 2 : 1, timeout_ms);
  // True means only that the output has not ended; NextLine checks its deadline and calls again.
  if (ready < 0) return true;
  if (message_fd >= 0 && fds[1].revents != 0) VekPumpMessages(0);
  // Any event counts, as a hang-up without data must reach read(), whose 0 reports the end.
  if (fds[0].revents != 0) {
    char chunk[4096];
    const ssize_t n = read(io_->out_fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace coretest
