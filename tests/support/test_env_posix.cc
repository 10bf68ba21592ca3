// The test process's temporary folders under /tmp, named in the environment
// the platform layer reads.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "test_env.h"

namespace vektest {
namespace {

class TempFolders {
 public:
  TempFolders() {
    char pattern[] = "/tmp/vektest-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    root_ = made;
    namespace fs = std::filesystem;
    for (const char* sub : {"runtime", "data", "config", "registry"}) {
      fs::create_directories(root_ + "/" + sub);
    }
    std::string runtime = root_ + "/runtime";
#ifdef VEK_TEST_RUNTIME_PARENT
    // A program that measures the store's cost keeps its runtime folder where
    // a session keeps it, on a memory file system, when there is room.
    std::string runtime_pattern = VEK_TEST_RUNTIME_PARENT "/vekrt-XXXXXX";
    if (const char* fast = mkdtemp(runtime_pattern.data())) runtime_ = runtime = fast;
#endif
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("VEK_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("VEK_REGISTRY_DIR", (root_ + "/registry").c_str(), 1);
    owner_ = getpid();
  }
  ~TempFolders() {
    // Only the process that made the folders removes them, not a forked child.
    if (getpid() != owner_ || std::getenv("VEK_KEEP_TEST_DIRS") != nullptr) return;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ec);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  std::string runtime_;  // the runtime folder when it is not under root_
  pid_t owner_ = 0;
};

TempFolders& Folders() {
  static TempFolders folders;
  return folders;
}

// Made before main() runs, so every test and child sees the folders.
const bool kFoldersReady = (Folders(), true);

}  // namespace

const std::string& TempRoot() { return Folders().root(); }

}  // namespace vektest
