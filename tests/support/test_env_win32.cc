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

#include "temp_folders.h"

namespace vektest::internal {

std::string MakeTempRoot() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) std::abort();
  std::string root;
  for (unsigned attempt = 0; root.empty(); ++attempt) {
    const fs::path candidate =
        base / ("vektest-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount64()) + "-" + std::to_string(attempt));
    if (fs::create_directory(candidate, ec)) root = candidate.generic_string();
    if (attempt > 100) {
      std::fprintf(stderr, "cannot make a temporary folder under %s\n", base.string().c_str());
      std::abort();
    }
  }
  return root;
}

std::string NameTempFolders(const std::string& root) {
  const std::wstring runtime = (std::filesystem::path(root) / "runtime").wstring();
  SetEnvironmentVariableW(L"VEK_RUNTIME_DIR", runtime.c_str());
  _wputenv_s(L"VEK_RUNTIME_DIR", runtime.c_str());
  return "";
}

uint64_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace vektest::internal
