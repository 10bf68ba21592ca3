// The runtime folder on Windows: $VEK_RUNTIME_DIR, else "vektolv" in the
// user's local application-data folder. The user profile's own access
// rules keep other users out, so there is no owner or mode check here.
// Paths are UTF-8 with '\' separators.
#include "platform/runtime_dir.h"

#include <shlobj.h>
#include <windows.h>

#include <optional>
#include <string>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

std::u16string ConfiguredRuntimeDir() {
  std::optional<std::u16string> explicit_dir = EnvironmentValue(u"VEK_RUNTIME_DIR");
  if (explicit_dir && !explicit_dir->empty()) return *explicit_dir;
  PWSTR folder = nullptr;
  std::u16string local;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder))) {
    local = win32::FromWide(folder, wcslen(folder));
  }
  CoTaskMemFree(folder);
  return local.empty() ? std::u16string() : PathAppend(local, u"vektolv");
}

}  // namespace

bool RuntimeDir(std::string* path) {
  std::u16string dir = ConfiguredRuntimeDir();
  while (dir.size() > 3 && (dir.back() == u'\\' || dir.back() == u'/')) dir.pop_back();
  if (dir.empty() || !CreateDirectories(dir)) return false;
  if (path != nullptr) *path = Utf16ToUtf8(dir);
  return true;
}

bool RuntimeSubdir(const char* name, std::string* path) {
  if (name == nullptr || name[0] == '\0') return false;
  std::string root;
  if (!RuntimeDir(&root)) return false;
  const std::u16string dir = PathAppend(Utf8ToUtf16(root), Utf8ToUtf16(name));
  if (!CreateDirectories(dir)) return false;
  if (path != nullptr) *path = Utf16ToUtf8(dir);
  return true;
}

}  // namespace platform
