// The temporary folder of a benchmark process that starts the member service
// (the runner keeps its settings file there), in place of the test fixture's
// folders; removed when the process exits.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "test_env.h"

namespace vektest {

const std::string& TempRoot() {
  static const std::string root = [] {
    char pattern[] = "/tmp/vekbench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return std::string("/tmp");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(TempRoot(), ec);
    });
    return std::string(made);
  }();
  return root;
}

}  // namespace vektest
