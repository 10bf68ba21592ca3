// Child programs through posix_spawn with pipes, read with poll.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"

// Impl holds the child's pid and this side's pipe ends. The constructor spawns the child,
// WriteLine and ReadLine talk through the pipes, Kill only sends the signal, and Wait reaps the
// child and sets pid back to -1. So a caller can kill first and then learn from Wait how the child
// really ended.
extern char** environ;

namespace reltest {

struct ChildProcess::Impl {
  pid_t pid = -1;
  int in = -1;   // write end of the child's standard input
  int out = -1;  // read end of its standard output
  bool kill_sent = false;
  std::string buffer;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
    : impl_(std::make_unique<Impl>()) {
  int to_child[2], from_child[2];
  // O_CLOEXEC keeps the pipe descriptors out of the child; dup2 clears the flag on its copies at 0
  // and 1. A child holding the write end of its own input would never see that input end.
  if (pipe2(to_child, O_CLOEXEC) != 0) return;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (posix_spawn(&impl_->pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    impl_->pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // While this process held from_child[1], the child's death would not end the output.
  close(to_child[0]);
  close(from_child[1]);
  impl_->in = to_child[1];
  impl_->out = from_child[0];
}

ChildProcess::~ChildProcess() {
  // Wait blocks without a limit, so the signal has to go first.
  Kill();
  Wait();
  if (impl_->in >= 0) close(impl_->in);
  if (impl_->out >= 0) close(impl_->out);
}

// Stays true after the child has exited until Wait clears the pid.
bool ChildProcess::running() const { return impl_->pid > 0; }

std::string ChildProcess::ReadLine(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const size_t nl = impl_->buffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = impl_->buffer.substr(0, nl);
      impl_->buffer.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return "<timeout>";
    pollfd p{impl_->out, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the time left to the fixed
    // deadline decides.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[512];
    const ssize_t n = read(impl_->out, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // An unfinished last line stays in the buffer and is not returned.
    if (n <= 0) return "<eof>";
    impl_->buffer.append(chunk, static_cast<size_t>(n));
  }
}

bool ChildProcess::WriteLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = write(impl_->in, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void ChildProcess::Kill() {
  if (impl_->pid <= 0) return;
  kill(impl_->pid, SIGKILL);
  impl_->kill_sent = true;
}

ChildEnd ChildProcess::Wait() {
  ChildEnd end;
  if (impl_->pid <= 0) return end;
  int status = 0;
  while (waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  impl_->pid = -1;
  // A child that exited with 3 just before the signal gives killed false and exit_code 3.
  end.killed = impl_->kill_sent && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  return end;
}

}  // namespace reltest
