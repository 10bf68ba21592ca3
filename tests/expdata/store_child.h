// A child process running tests/expdata/child_store.cc, driven line by line
// over pipes: each command gets one answer line, awaited with a bounded wait.
// The process part is the system's own (store_child_posix.cc,
// store_child_win32.cc).
#pragma once

#include <memory>
#include <string>

namespace vektest {

class StoreChild {
 public:
  // Starts the child with the module folder `module_folder`.
  StoreChild(const std::string& program, const std::string& module_folder);
  StoreChild(const StoreChild&) = delete;
  StoreChild& operator=(const StoreChild&) = delete;
  // Kills the child if it still runs.
  ~StoreChild();

  // The next line the child writes, without its line end; "<eof>" when it
  // closed its output, "<timeout>" after 10 seconds.
  std::string ReadLine();

  // Sends one command and returns its answer.
  std::string Ask(const std::string& command);

  // Kills the child at once and waits until it is gone.
  void Kill();

 private:
  struct Process;
  std::unique_ptr<Process> process_;
};

}  // namespace vektest
