#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/text.h"

extern char** environ;

namespace platform {
namespace {

// Owns a posix_spawn attribute and file-action set for one start: the child
// gets default signal handling and an empty signal mask, and every
// descriptor above 2 closed.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    ok_ = ok_ && actions_ok_;
    if (!ok_) return;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ok_ = posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
          posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
          posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
          posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr_);
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
  bool actions_ok_ = false;
};

// The program path and argument vector of one start, as the C strings that
// posix_spawn takes.
struct Invocation {
  std::string program;
  std::vector<std::string> args;
  std::vector<char*> argv;
};

bool Prepare(std::u16string_view program, std::u16string_view command_line, Invocation* out) {
  if (program.empty() || program[0] != u'/' || program.find(u'\0') != std::u16string_view::npos) {
    return false;
  }
  struct stat st;
  out->program = NativePath(program);
  if (stat(out->program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  for (const std::u16string& arg : SplitCommandLine(command_line)) {
    out->args.push_back(Utf16ToUtf8(arg));
    // A NUL inside an argument would cut it short; keep the text before it,
    // as a C program reading its argv would.
    const size_t nul = out->args.back().find('\0');
    if (nul != std::string::npos) out->args.back().resize(nul);
  }
  if (out->args.empty()) out->args.push_back(out->program);
  for (std::string& arg : out->args) out->argv.push_back(arg.data());
  out->argv.push_back(nullptr);
  return true;
}

int Spawn(const Invocation& invocation) {
  SpawnSetup setup;
  if (!setup.ok()) return -1;
  pid_t pid = -1;
  if (posix_spawn(&pid, invocation.program.c_str(), setup.actions(), setup.attr(),
                  invocation.argv.data(), environ) != 0) {
    return -1;
  }
  return static_cast<int>(pid);
}

}  // namespace

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

std::optional<std::u16string> EnvironmentValue(std::u16string_view name) {
  if (name.empty() || name.find_first_of(std::u16string_view(u"=\0", 2)) != name.npos) {
    return std::nullopt;
  }
  const char* value = getenv(Utf16ToUtf8(name).c_str());
  if (value == nullptr) return std::nullopt;
  return Utf8ToUtf16(value);
}

int SpawnChild(std::u16string_view program, std::u16string_view command_line) {
  Invocation invocation;
  if (!Prepare(program, command_line, &invocation)) return -1;
  return Spawn(invocation);
}

int LaunchProcess(std::u16string_view program, std::u16string_view command_line) {
  Invocation invocation;
  if (!Prepare(program, command_line, &invocation)) return -1;
  // An intermediate child starts the program and exits at once; the program
  // is then adopted by init, so no zombie is left for the caller to reap. The
  // intermediate only spawns, writes and exits, all safe after fork in a
  // threaded process: every allocation happened above.
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  SpawnSetup setup;
  if (!setup.ok()) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return -1;
  }
  const pid_t middle = fork();
  if (middle < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return -1;
  }
  if (middle == 0) {
    close(pipe_fds[0]);
    pid_t pid = -1;
    if (posix_spawn(&pid, invocation.program.c_str(), setup.actions(), setup.attr(),
                    invocation.argv.data(), environ) != 0) {
      pid = -1;
    }
    const int32_t result = static_cast<int32_t>(pid);
    ssize_t ignored = write(pipe_fds[1], &result, sizeof(result));
    (void)ignored;
    _exit(0);
  }
  close(pipe_fds[1]);
  int32_t result = -1;
  ssize_t got;
  do {
    got = read(pipe_fds[0], &result, sizeof(result));
  } while (got < 0 && errno == EINTR);
  close(pipe_fds[0]);
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof(result)) ? result : -1;
}

bool WriteStandardError(std::string_view text) {
  // A library must not end its host: a standard error whose reader has gone
  // gives EPIPE here instead of a SIGPIPE for the process. The signal is
  // blocked on this thread for the write, and one it raised is taken back.
  sigset_t pipe_signal, previous, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  bool written = true;
  bool broken_pipe = false;
  while (!text.empty()) {
    const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken_pipe = n < 0 && errno == EPIPE;
      written = false;
      break;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  if (broken_pipe && !was_pending) {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written;
}

}  // namespace platform
