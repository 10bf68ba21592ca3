// The temporary folder of a benchmark process that starts the member service
// (the runner keeps its settings file there), in place of the test fixture's
// folders; removed when the process exits.
#include <stdlib.h>

#include <cstdio>

#include <filesystem>
#include <string>

#include "test_env.h"

namespace vektest {

const std::string& TempRoot() {
  // Never destroyed, so the exit handler still finds the path.
  static const std::string* const root = [] {
    char pattern[] = "/tmp/vekbench-XXXXXX";
    const char* made = mkdtemp(pattern);
    // Without a folder of its own the benchmark stops: removing a shared
    // folder at exit would delete files that are not its own.
    if (made == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(TempRoot(), ec);
    });
    return new std::string(made);
  }();
  return *root;
}

}  // namespace vektest
