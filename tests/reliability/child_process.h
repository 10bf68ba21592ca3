// A child program of a test with pipes on its standard input and output (its
// standard error is the test's), killed at once as a crash would end it:
// SIGKILL on Linux, TerminateProcess on Windows. A child still running when
// the object goes is killed and waited for; on Windows every child is also
// in a job that ends it when the test process ends.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace reltest {

// How a child ended.
struct ChildEnd {
  bool killed = false;  // ended by Kill()
  int exit_code = -1;   // when it exited by itself; -1 otherwise
};

class ChildProcess {
 public:
  // Starts `program` (a full path) with `args`; running() is false when it
  // could not be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const;

  // The next line of its output without the line end ("\n" or "\r\n");
  // "<eof>" when the output ended first, "<timeout>" after `limit`.
  std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(60));

  // Writes `line` and "\n" to its input; false when it cannot be written.
  bool WriteLine(std::string_view line);

  // Ends it at once (nothing when it is not running).
  void Kill();

  // Waits for it to end (at once when it was not started or already waited for).
  ChildEnd Wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace reltest
