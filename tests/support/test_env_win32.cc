// The test process's temporary folders on Windows: a fresh folder under the
// system's temporary folder, whose runtime/ and data/ subfolders are named in
// VEK_RUNTIME_DIR and APPDATA for the platform layer and the children the
// test starts. The registry is the system's own there; tests use names of
// their own in it.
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

namespace {

// For the platform layer (GetEnvironmentVariableW), children and the C runtime.
void SetVariable(const wchar_t* name, const std::filesystem::path& folder) {
  const std::wstring value = std::filesystem::path(folder).make_preferred().wstring();
  SetEnvironmentVariableW(name, value.c_str());
  _wputenv_s(name, value.c_str());
}

}  // namespace

std::string NameTempFolders(const std::string& root) {
  SetVariable(L"VEK_RUNTIME_DIR", std::filesystem::path(root) / "runtime");
  // The roaming data folder (the platform layer honours an absolute %APPDATA%).
  SetVariable(L"APPDATA", std::filesystem::path(root) / "data");
  return "";
}

uint64_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace vektest::internal
