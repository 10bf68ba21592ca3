// The test process's temporary folders on Windows: a fresh folder under the
// system's temporary folder, whose runtime/ subfolder is named in
// VEK_RUNTIME_DIR for the platform layer and the children the test starts.
// The registry and the roaming application data are the system's own there;
// tests use names of their own in them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_env.h"

namespace vektest {
namespace {

class TempFolders {
 public:
  TempFolders() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) std::abort();
    for (unsigned attempt = 0; root_.empty(); ++attempt) {
      const fs::path candidate =
          base / ("vektest-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(GetTickCount64()) + "-" + std::to_string(attempt));
      if (fs::create_directory(candidate, ec)) root_ = candidate.generic_string();
      if (attempt > 100) {
        std::fprintf(stderr, "cannot make a temporary folder under %s\n", base.string().c_str());
        std::abort();
      }
    }
    for (const char* sub : {"runtime", "data", "config", "registry"}) {
      fs::create_directories(fs::path(root_) / sub);
    }
    const std::wstring runtime = (fs::path(root_) / "runtime").wstring();
    SetEnvironmentVariableW(L"VEK_RUNTIME_DIR", runtime.c_str());
    _wputenv_s(L"VEK_RUNTIME_DIR", runtime.c_str());
    owner_ = GetCurrentProcessId();
  }
  ~TempFolders() {
    if (GetCurrentProcessId() != owner_ || std::getenv("VEK_KEEP_TEST_DIRS") != nullptr) return;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  DWORD owner_ = 0;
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
