#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "store_child.h"

extern char** environ;

namespace vektest {

struct StoreChild::Process {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string buffer;
};

StoreChild::StoreChild(const std::string& program, const std::string& module_folder)
    : process_(new Process) {
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::string arg0 = program, arg1 = module_folder;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  if (posix_spawn(&process_->pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
    process_->pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  process_->in = to_child[1];
  process_->out = from_child[0];
}

StoreChild::~StoreChild() {
  if (process_->in >= 0) close(process_->in);
  if (process_->out >= 0) close(process_->out);
  Kill();
}

std::string StoreChild::ReadLine() {
  std::string& buffer = process_->buffer;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    size_t nl = buffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "<timeout>";
    pollfd pfd{process_->out, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(process_->out, chunk, sizeof chunk);
    if (n <= 0) return "<eof>";
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

std::string StoreChild::Ask(const std::string& command) {
  std::string line = command + "\n";
  if (write(process_->in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return "<eof>";
  }
  return ReadLine();
}

void StoreChild::Kill() {
  if (process_->pid <= 0) return;
  kill(process_->pid, SIGKILL);
  waitpid(process_->pid, nullptr, 0);
  process_->pid = -1;
}

}  // namespace vektest
