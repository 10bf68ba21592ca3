// Helpers of the core tests: real client processes (core_child_client) that
// own client windows and report what they receive, and the test host's setup.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tolvid/platform.h"

namespace coretest {

// Makes the stage folder the install folder (the HKLM App Paths value), so
// the library finds its sibling modules there. Call before the first Start.
void UseStageAsInstallFolder();

// One running core_child_client process.
class ChildClient {
 public:
  // Starts the child (this build's core_child_client, or `program`) with its
  // arguments (see child_client.cc) and waits for its windows; null when it
  // did not come up.
  static std::unique_ptr<ChildClient> Start(const std::vector<std::string>& args,
                                            const std::string& program = {});
  // Starts any program with pipes on its standard input and output, with no
  // handshake; null when it could not be started.
  static std::unique_ptr<ChildClient> Launch(const std::string& program,
                                             const std::vector<std::string>& args);
  // A child owning one window of `class_name` and `title`.
  static std::unique_ptr<ChildClient> Window(const std::string& class_name,
                                             const std::string& title,
                                             const std::vector<std::string>& options = {},
                                             const std::string& program = {});
  ChildClient(const ChildClient&) = delete;
  ChildClient& operator=(const ChildClient&) = delete;
  ~ChildClient();

  const std::vector<VekHwnd>& windows() const { return windows_; }
  VekHwnd window() const { return windows_.empty() ? 0 : windows_[0]; }

  // Writes a command line to the child.
  void Command(const std::string& line);

  // The child's next output line, pumping the calling thread's messages while
  // waiting; nothing when none came within timeout_ms.
  std::optional<std::string> NextLine(int timeout_ms = 5000);

  // Sends `record` with `code` from the child to `target` (from its own window
  // when from_self) and returns every line up to and including the "sent"
  // line (the child may receive broadcasts meanwhile).
  std::vector<std::string> Send(VekHwnd target, uint64_t code, const std::string& record_hex,
                                bool from_self);

  // Every "got" line the child printed before it answers a marker; so the
  // lines of every message sent to it before the call.
  std::vector<std::string> Drain();

  // Kills the child and waits for it.
  void Kill();

  // Closes the child's standard input (it sees the end of its input).
  void CloseInput();

  // Waits for the child to end; its exit code, or -1.
  int Wait();

 private:
  // The running process and its pipes, in the system's own terms
  // (core_test_util_posix.cc, core_test_util_win32.cc).
  struct Io;
  struct IoDeleter {
    void operator()(Io* io) const;
  };

  ChildClient() = default;
  // Starts the program with its standard input and output on pipes to us.
  bool Spawn(const std::string& program, const std::vector<std::string>& args);
  // Appends what the child wrote to buffer_, waiting up to timeout_ms for
  // it while serving this thread's windows; false once its output ended.
  bool ReadMore(int timeout_ms);

  std::unique_ptr<Io, IoDeleter> io_;
  std::string buffer_;
  std::vector<VekHwnd> windows_;
};

// The client programs to run peers with: this build's core_child_client and,
// on Windows, the one of the other word size from the build beside this one
// (a failure of the calling test when VEK_TEST_OTHER_ARCH=required and it is
// missing).
std::vector<std::string> ClientPrograms();

// Lower-case hex of bytes.
std::string Hex(const void* data, size_t size);

// The "got" lines of `lines` for message `code`.
std::vector<std::string> GotLines(const std::vector<std::string>& lines, uint32_t code);

}  // namespace coretest
