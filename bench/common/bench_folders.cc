/*
 * Creates one temporary folder per process on first use, points the environment at it and deletes
 * it at exit.
 */
#include "bench_folders.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

namespace vekbench {

const std::string& BenchFolder(const std::string& name, const std::string& parent) {
  // Never destroyed, so the exit handler still finds the path.
  static const std::string* const root = [&] {
    std::string pattern = parent + "/vekbench-" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::filesystem::create_directories(pattern + "/runtime");
    std::filesystem::permissions(pattern + "/runtime", std::filesystem::perms::owner_all);
    setenv("VEK_RUNTIME_DIR", (pattern + "/runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
    // An exit handler takes no captures, so it asks for the path again; the empty arguments are
    // ignored because root is already set by then.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(BenchFolder({}, {}), ec);
    });
    return new std::string(pattern);
  }();
  return *root;
}

}  // namespace vekbench
