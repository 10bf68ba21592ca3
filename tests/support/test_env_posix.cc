// The test process's temporary folders under /tmp, named in the environment
// the platform layer reads.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "temp_folders.h"
#include "test_env.h"

namespace vektest::internal {

std::string MakeTempRoot() {
  char pattern[] = "/tmp/vektest-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return made;
}

std::string NameTempFolders(const std::string& root) {
  namespace fs = std::filesystem;
  std::string separate;
  std::string runtime = root + "/runtime";
#ifdef VEK_TEST_RUNTIME_PARENT
  // A program that measures the store's cost keeps its runtime folder where
  // a session keeps it, on a memory file system, when there is room.
  std::string runtime_pattern = VEK_TEST_RUNTIME_PARENT "/vekrt-XXXXXX";
  if (const char* fast = mkdtemp(runtime_pattern.data())) separate = runtime = fast;
#endif
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  setenv("VEK_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("VEK_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  return separate;
}

void RemoveFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

uint64_t CurrentProcessId() { return static_cast<uint64_t>(getpid()); }

}  // namespace vektest::internal

namespace vektest {

bool LetEveryoneWrite(const std::string& path) {
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add, ec);
  return !ec;
}

}  // namespace vektest
