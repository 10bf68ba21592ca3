// Folders and paths on Windows: wide paths with '\' separators ('/' is read
// as one too), drive ("C:\") and UNC ("\\server\share\") roots, the
// known-folder API for the roaming data folder (unless %APPDATA% names one). The file system
// compares names ignoring case itself.
#include "platform/folders.h"

#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::FromWide;
using win32::HasNul;
using win32::Wide;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The length of the root of a path: "C:\" 3, "C:" 2, "\\server\share\" up
// to and with the separator after the share, "\" 1, a relative path 0.
size_t RootLength(std::u16string_view path) {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t at = 2;
    for (int part = 0; part < 2; ++part) {
      while (at < path.size() && !IsSeparator(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  if (path.size() >= 2 && path[1] == u':' &&
      ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'))) {
    return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  }
  return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

DWORD Attributes(std::u16string_view path) {
  if (path.empty() || HasNul(path)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(Wide(path).c_str());
}

// The full path of a module handle (null: the program).
std::u16string ModuleFile(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return FromWide(buffer.data(), n);
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::u16string RoamingAppDataFolder() {
  // %APPDATA% first: Windows sets it to the roaming known folder in every
  // session, so on a user's machine both name the same folder, while a
  // process that sets it for itself and its children (a test, a portable
  // set-up) gets a folder of its own, as XDG_DATA_HOME gives one on Linux.
  // An empty or relative value is not a folder and is ignored.
  std::u16string result;
  if (std::optional<std::u16string> value = EnvironmentValue(u"APPDATA");
      value && IsAbsolutePath(*value)) {
    result = std::move(*value);
    while (result.size() > RootLength(result) && IsSeparator(result.back())) result.pop_back();
  } else {
    PWSTR folder = nullptr;
    if (SUCCEEDED(
            SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &folder))) {
      result = FromWide(folder, wcslen(folder));
    }
    CoTaskMemFree(folder);
  }
  if (result.empty() || !CreateDirectories(result)) return {};
  return result;
}

std::u16string HostProgramPath() { return ModuleFile(nullptr); }

std::u16string ModulePathOf(const void* address) {
  HMODULE module = nullptr;
  if (address == nullptr || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                    GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  return ModuleFile(module);
}

std::u16string PathAppend(std::u16string_view base, std::u16string_view part) {
  std::u16string result(base);
  for (auto& c : result) {
    if (c == u'/') c = u'\\';
  }
  if (part.empty()) return result;
  const size_t root = RootLength(result);
  while (result.size() > root && result.back() == u'\\') result.pop_back();
  const bool trailing_separator = IsSeparator(part.back());
  size_t pos = 0;
  while (pos <= part.size()) {
    size_t end = pos;
    while (end < part.size() && !IsSeparator(part[end])) ++end;
    const std::u16string_view segment = part.substr(pos, end - pos);
    pos = end + 1;
    if (segment.empty() || segment == u".") continue;
    if (segment == u"..") {
      // Climbs one folder of the base, never above its root.
      const size_t slash = result.rfind(u'\\');
      if (slash == std::u16string::npos || slash < root) {
        result.resize(root);
      } else {
        result.resize(std::max(slash, root));
      }
      continue;
    }
    if (!result.empty() && result.back() != u'\\' && !(result.size() == 2 && result[1] == u':')) {
      result.push_back(u'\\');
    }
    result.append(segment);
  }
  if (trailing_separator && !result.empty() && result.back() != u'\\') result.push_back(u'\\');
  return result;
}

bool IsAbsolutePath(std::u16string_view path) {
  if (path.size() >= 3 && path[1] == u':' && IsSeparator(path[2])) {
    return (path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z');
  }
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

bool IsPathSeparator(char16_t c) { return IsSeparator(c); }

bool PathIsWithin(std::u16string_view base, std::u16string_view path) {
  auto same = [](std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (IsSeparator(a[i]) && IsSeparator(b[i])) continue;
      if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
  };
  if (same(base, path)) return true;
  return path.size() > base.size() && same(base, path.substr(0, base.size())) &&
         (IsSeparator(path[base.size()]) || (!base.empty() && IsSeparator(base.back())));
}

std::u16string PathAppendNoCase(std::u16string_view base, std::u16string_view part) {
  return PathAppend(base, part);
}

std::u16string PathFolder(std::u16string_view path) {
  const size_t root = RootLength(path);
  size_t slash = path.size();
  while (slash > root && !IsSeparator(path[slash - 1])) --slash;
  if (slash <= root)
    return root > 0 && root < path.size() ? std::u16string(path.substr(0, root)) : u"";
  return std::u16string(path.substr(0, slash - 1));
}

std::u16string PathFileName(std::u16string_view path) {
  size_t at = path.size();
  while (at > 0 && !IsSeparator(path[at - 1]) && !(at == 2 && path[1] == u':')) --at;
  return std::u16string(path.substr(at));
}

std::u16string ModuleFileName(std::u16string_view windows_name) {
  std::u16string name(windows_name);
  for (auto& c : name) {
    if (c == u'/') c = u'\\';
  }
  return name;
}

bool FileExists(std::u16string_view path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(std::u16string_view path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDirectories(std::u16string_view path) {
  if (path.empty() || HasNul(path)) return false;
  if (DirectoryExists(path)) return true;
  const size_t root = RootLength(path);
  // Create each missing parent in turn, from the root down.
  size_t at = root;
  for (;;) {
    while (at < path.size() && !IsSeparator(path[at])) ++at;
    const std::u16string prefix(path.substr(0, at));
    if (prefix.size() > root && !CreateDirectoryW(Wide(prefix).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    if (at >= path.size()) break;
    ++at;
  }
  return DirectoryExists(path);
}

long long FileSize(std::u16string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || HasNul(path) ||
      !GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  return static_cast<long long>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                data.nFileSizeLow);
}

bool RenameFileReplacing(std::u16string_view from, std::u16string_view to) {
  return !from.empty() && !to.empty() && !HasNul(from) && !HasNul(to) &&
         MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool RemoveFile(std::u16string_view path) {
  return !path.empty() && !HasNul(path) && DeleteFileW(Wide(path).c_str()) != 0;
}

}  // namespace platform
