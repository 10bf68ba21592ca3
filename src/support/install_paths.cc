#include "support/install_paths.h"

#include <mutex>

#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace tolvid {
namespace {

constexpr char16_t kMainProgramName[] = u"Vektolv.exe";
constexpr char16_t kUserDataFolder[] = u"Vektolv/tolvid";
constexpr size_t kAppPathsValueMaxBytes = 2038;

std::u16string StripTrailingSlashes(std::u16string path) {
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

std::u16string FindInstallFolder() {
  const std::u16string host = platform::HostProgramPath();
  if (!host.empty() && platform::EqualsNoCase(platform::PathFileName(host),
                                              platform::ModuleFileName(kMainProgramName))) {
    return platform::PathFolder(host);
  }
  std::u16string value;
  if (!platform::RegReadString(platform::Hive::kLocalMachine, kAppPathsKey, kAppPathsValue, &value,
                               kAppPathsValueMaxBytes)) {
    return {};
  }
  return StripTrailingSlashes(std::move(value));
}

std::mutex g_own_path_lock;
std::u16string g_own_path;

}  // namespace

std::u16string GetInstallFolder(std::u16string_view relative) {
  static const std::u16string folder = FindInstallFolder();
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
    if (path != base && !path.starts_with(base + u"/")) return {};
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
