// The test process's temporary folders on Windows: a fresh folder under the
// system's temporary folder, whose runtime/ and data/ subfolders are named in
// VEK_RUNTIME_DIR and APPDATA for the platform layer and the children the
// test starts. The registry is the system's own there; tests use names of
// their own in it.
#include <windows.h>

#include <aclapi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_folders.h"
#include "test_env.h"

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

namespace {

// One pass over `folder`: deletes what it can and reports whether the folder
// itself went. A file another process (or this one's library) still holds
// open stays, delete-pending, until its last handle closes; the pass moves
// on rather than waiting for it.
bool RemoveOnce(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesW(path.c_str(), entry.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
      }
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
      } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveDirectoryW(path.c_str());  // the link only, not what it names
      } else {
        RemoveOnce(path);
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  return RemoveDirectoryW(folder.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
         GetLastError() == ERROR_PATH_NOT_FOUND;
}

}  // namespace

void RemoveFolder(const std::string& path) {
  const std::wstring folder = std::filesystem::path(path).make_preferred().wstring();
  // A few passes: a file closed during one goes in the next; what is still
  // held after them is left for the system's temporary-folder clean-up.
  for (int pass = 0; pass < 3; ++pass) {
    if (RemoveOnce(folder)) return;
  }
}

uint64_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace vektest::internal

namespace vektest {

bool LetEveryoneWrite(const std::string& path) {
  std::wstring file = std::filesystem::path(path).wstring();
  for (wchar_t& c : file) {
    if (c == L'/') c = L'\\';
  }
  PACL old_acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &old_acl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD world_size = sizeof world;
  bool ok = CreateWellKnownSid(WinWorldSid, nullptr, world, &world_size) != 0;
  EXPLICIT_ACCESSW grant{};
  grant.grfAccessPermissions = FILE_GENERIC_WRITE;
  grant.grfAccessMode = GRANT_ACCESS;
  grant.grfInheritance = NO_INHERITANCE;
  grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(world);
  PACL new_acl = nullptr;
  ok = ok && SetEntriesInAclW(1, &grant, old_acl, &new_acl) == ERROR_SUCCESS;
  ok = ok && SetNamedSecurityInfoW(file.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, new_acl, nullptr) == ERROR_SUCCESS;
  if (new_acl != nullptr) LocalFree(new_acl);
  LocalFree(descriptor);
  return ok;
}

}  // namespace vektest
