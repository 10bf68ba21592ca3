// The local member service as a child process: started with its own command
// line (never through a shell), ready once it prints "listening on
// 127.0.0.1:<port>", stopped by its process id. It also stops by itself when
// this process dies, since it watches the pipe on its standard input.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vekexp {

class MemberServiceProcess {
 public:
  MemberServiceProcess() = default;
  MemberServiceProcess(const MemberServiceProcess&) = delete;
  MemberServiceProcess& operator=(const MemberServiceProcess&) = delete;
  ~MemberServiceProcess() { Stop(); }

  // Starts `program` with `args` (after "--stop-on-stdin-eof") and waits up
  // to timeout_ms for its listening line; false with `error` holding the
  // service's own message (a port in use, a bad setting) and a fix.
  bool Start(const std::string& program, const std::vector<std::string>& args, int timeout_ms,
             std::string* error);

  // SIGTERM, then waits up to 10 s (SIGKILL after that). Returns the exit
  // status as waitpid gives it, or -1 when nothing ran.
  int Stop();

  int port() const { return port_; }
  // What the service wrote on stderr, read once it ended (at most 64 KiB).
  const std::string& error_output() const { return error_output_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
  int stdin_fd_ = -1;
  // Read ends of its stdout and stderr, kept open while it runs so that a
  // late line of the service never meets a closed pipe.
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string error_output_;
};

// Waits up to timeout_ms for `pid` to end; true with *status set when it did.
bool WaitForExit(pid_t pid, int timeout_ms, int* status);

}  // namespace vekexp
