#include "support/install_paths.h"

#include <atomic>
#include <mutex>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/log_utility.h"

namespace tolvid {
namespace {

constexpr char16_t kMainProgramName[] = u"Vektolv.exe";
constexpr char16_t kUserDataFolder[] = u"Vektolv/tolvid";
constexpr size_t kAppPathsValueMaxBytes = 2038;

// Keeps a root folder whole: "/" and a drive root such as "C:\".
std::u16string StripTrailingSlashes(std::u16string path) {
  const bool drive_root = path.size() >= 3 && path[1] == u':' &&
                          platform::IsAbsolutePath(std::u16string_view(path).substr(0, 3));
  const size_t keep = drive_root ? 3 : 1;
  while (path.size() > keep && platform::IsPathSeparator(path.back())) path.pop_back();
  return path;
}

InstallFolderChoice FindInstallFolder() {
  const std::u16string host = platform::HostProgramPath();
  if (!host.empty() && platform::EqualsNoCase(platform::PathFileName(host),
                                              platform::ModuleFileName(kMainProgramName))) {
    return {platform::PathFolder(host), InstallFolderSource::kHostProgram};
  }
  std::u16string value;
  if (platform::RegReadString(platform::Hive::kLocalMachine, kAppPathsKey, kAppPathsValue, &value,
                              kAppPathsValueMaxBytes)) {
    value = StripTrailingSlashes(std::move(value));
    if (!value.empty()) return {std::move(value), InstallFolderSource::kAppPathsValue};
  }
  // The suite installs the library in its install folder, beside the sibling
  // modules; any host that loads it from there finds the folder without a
  // registry value.
  std::u16string own = GetOwnFolder();
  if (platform::IsAbsolutePath(own)) return {std::move(own), InstallFolderSource::kLibraryFolder};
  return {};
}

// Said once, when the folder is looked for: the error log may not exist yet
// on a fresh machine, so the line also goes to the host's standard error.
void ReportNoInstallFolder() {
  constexpr char kLine[] =
      "tolvid: no install folder: the host program is not named Vektolv, the HKLM "
      "App Paths \"Path\" value of Vektolv.exe is not set and the library's own "
      "folder is unknown; sibling modules will not load";
  WriteLog(_NCRsLogUtility::GetInstance(), "%s", kLine);
  platform::WriteStandardError(std::string(kLine) + "\n");
}

std::mutex g_own_path_lock;
std::u16string g_own_path;

}  // namespace

const InstallFolderChoice& GetInstallFolderChoice() {
  static const InstallFolderChoice choice = FindInstallFolder();
  // Reported outside the initialisation above and without waiting, so a log
  // utility of the host that asks for the install folder again neither
  // deadlocks nor repeats the line.
  static std::atomic<bool> reported{false};
  if (choice.source == InstallFolderSource::kNone && !reported.exchange(true)) {
    ReportNoInstallFolder();
  }
  return choice;
}

const char* InstallFolderSourceName(InstallFolderSource source) {
  switch (source) {
    case InstallFolderSource::kHostProgram:
      return "host program";
    case InstallFolderSource::kAppPathsValue:
      return "App Paths value";
    case InstallFolderSource::kLibraryFolder:
      return "library folder";
    case InstallFolderSource::kNone:
      break;
  }
  return "none";
}

std::u16string GetInstallFolder(std::u16string_view relative) {
  const std::u16string& folder = GetInstallFolderChoice().folder;
  // Without an install folder a relative part would resolve against the
  // current folder; the result stays empty instead.
  if (folder.empty() || relative.empty()) return folder;
  return platform::PathAppend(folder, relative);
}

std::u16string GetUserDataFolder(std::u16string_view relative) {
  const std::u16string app_data = platform::RoamingAppDataFolder();
  if (app_data.empty()) return {};
  const std::u16string base = platform::PathAppend(app_data, kUserDataFolder);
  std::u16string path = base;
  if (!relative.empty()) {
    path = platform::PathAppend(base, relative);
    // A relative part with ".." segments (a product key is host input) must
    // not lead out of the data folder.
    if (!platform::PathIsWithin(base, path)) return {};
  }
  if (!platform::DirectoryExists(path) && !platform::FileExists(path) &&
      platform::PathFileName(path).find(u'.') == std::u16string::npos) {
    platform::CreateDirectories(path);
  }
  return path;
}

std::u16string GetOwnModulePath() {
  std::lock_guard<std::mutex> hold(g_own_path_lock);
  if (g_own_path.empty()) {
    g_own_path = platform::ModulePathOf(reinterpret_cast<const void*>(&GetOwnModulePath));
  }
  return g_own_path;
}

void SetOwnModulePath(std::u16string_view path) {
  std::lock_guard<std::mutex> hold(g_own_path_lock);
  g_own_path = path;
}

std::u16string GetOwnFolder() { return platform::PathFolder(GetOwnModulePath()); }

std::u16string GetSiblingModulePath(std::u16string_view windows_module_name) {
  return platform::PathAppend(GetOwnFolder(), platform::ModuleFileName(windows_module_name));
}

}  // namespace tolvid
