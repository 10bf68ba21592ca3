// Runs the vekexp program of this build as a child process with its output
// on pipes: whole runs (RunVekexp) and long-running commands read line by
// line while the calling thread keeps pumping its windows' messages.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vekexptest {

struct RunResult {
  int exit_code = -1;  // -1 when it did not end by itself
  std::string out;
  std::string err;
};

// Runs vekexp with `args` to its end (at most timeout_ms, then killed).
RunResult RunVekexp(const std::vector<std::string>& args, int timeout_ms = 60000);

class VekexpProcess {
 public:
  VekexpProcess() = default;
  VekexpProcess(const VekexpProcess&) = delete;
  VekexpProcess& operator=(const VekexpProcess&) = delete;
  ~VekexpProcess();

  bool Start(const std::vector<std::string>& args);
  // The next line of its stdout, pumping this thread's messages while
  // waiting; nothing when none came within timeout_ms or the output ended.
  std::optional<std::string> NextLine(int timeout_ms = 10000);
  // Sends `signal` and waits for the end; the exit code, or -1.
  int Signal(int signal);

 private:
  pid_t pid_ = 0;
  int out_fd_ = -1;
  std::string buffer_;
};

}  // namespace vekexptest
