#include "test_env.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "temp_folders.h"

#ifndef VEK_STAGE_DIR
#error "VEK_STAGE_DIR must be defined"
#endif

namespace vektest {
namespace {

class TempFolders {
 public:
  TempFolders() : root_(internal::MakeTempRoot()) {
    for (const char* sub : {"runtime", "data", "config", "registry"}) {
      std::filesystem::create_directories(std::filesystem::path(root_) / sub);
    }
    runtime_ = internal::NameTempFolders(root_);
    owner_ = internal::CurrentProcessId();
  }
  ~TempFolders() {
    // Only the process that made the folders removes them, not a forked child.
    if (internal::CurrentProcessId() != owner_ || std::getenv("VEK_KEEP_TEST_DIRS") != nullptr) {
      return;
    }
    internal::RemoveFolder(root_);
    if (!runtime_.empty()) internal::RemoveFolder(runtime_);
  }
  TempFolders(const TempFolders&) = delete;
  TempFolders& operator=(const TempFolders&) = delete;
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  std::string runtime_;  // the runtime folder when it is not under root_
  uint64_t owner_ = 0;
};

TempFolders& Folders() {
  static TempFolders folders;
  return folders;
}

// Made before main() runs, so every test and child sees the folders.
const bool kFoldersReady = (Folders(), true);

}  // namespace

const std::string& TempRoot() { return Folders().root(); }

std::string StageDir() { return VEK_STAGE_DIR; }

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vektest
