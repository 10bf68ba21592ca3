/*
 * Finds per-user and program locations, edits UTF-16 paths and wraps a few file operations. Paths
 * use '/' and become native strings only at the system call; text the system hands back is widened
 * on the way out. The string helpers work on text alone, while PathAppendNoCase also looks at the
 * disk to find the spelling of each segment. Failure shows in the return value: an empty string,
 * false or -1. Nothing is cached, so each call sees the environment and file system as they are
 * then.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/text.h"

namespace platform {
namespace {

std::u16string Wide(const std::string& s) { return Utf8ToUtf16(s); }

// A HOME that is unset or relative falls through to the password database. An entry too large for
// the buffer makes getpwuid_r fail, which ends in an empty result. pw_dir points into the buffer,
// so it is copied into the returned string before the buffer goes away.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

// readlink neither terminates its result nor reports truncation, so a result that fills the buffer
// counts as cut short and is read again at twice the size. With 4096 bytes, a count of 4095 is
// accepted and 4096 leads to a retry with 8192.
std::string ReadLink(const char* link) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t n = readlink(link, buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// stat follows symbolic links, so a link to a folder counts as a folder and a dangling link as
// nothing.
bool StatIs(std::u16string_view path, mode_t type) {
  struct stat st;
  return !path.empty() && stat(NativePath(path).c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

}  // namespace

std::u16string RoamingAppDataFolder() {
  std::string folder;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (xdg != nullptr && xdg[0] == '/') {
    folder = xdg;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    folder = home + "/.local/share";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::u16string wide = Wide(folder);
  // The folder is made on demand; callers get an empty string when that fails, not a path that
  // cannot be used.
  if (!CreateDirectories(wide)) return {};
  return wide;
}

std::u16string HostProgramPath() { return Wide(ReadLink("/proc/self/exe")); }

std::u16string ModulePathOf(const void* address) {
  Dl_info info;
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  const std::string name = info.dli_fname;
  // The main program is reported by the name it was started with, which may
  // be relative; its real path is known to the kernel.
  const std::string self = ReadLink("/proc/self/exe");
  if (name.empty() || name[0] != '/') {
    char resolved[PATH_MAX];
    if (!name.empty() && realpath(name.c_str(), resolved) != nullptr && self == resolved) {
      return Wide(self);
    }
    // A bare name has no folder to resolve against, so it is taken to be the main program.
    if (name.empty() || name.find('/') == std::string::npos) return Wide(self);
    if (realpath(name.c_str(), resolved) != nullptr) return Wide(resolved);
    return {};
  }
  return Wide(name);
}

// Joins and normalizes part only; the base keeps its own dots and backslashes. Base "/a/b" with
// part "..\c\" becomes "../c/", climbs to "/a", then gives "/a/c/". A leading separator in part is
// an empty segment and is skipped, so the result stays relative to the base.
std::u16string PathAppend(std::u16string_view base, std::u16string_view part) {
  std::u16string result(base);
  if (part.empty()) return result;
  while (result.size() > 1 && result.back() == u'/') result.pop_back();
  std::u16string normalized(part);
  for (auto& c : normalized) {
    if (c == u'\\') c = u'/';
  }
  // Noted before the loop, which drops empty segments and with them the final separator.
  const bool trailing_separator = normalized.back() == u'/';
  size_t pos = 0;
  while (pos <= normalized.size()) {
    size_t end = normalized.find(u'/', pos);
    if (end == std::u16string::npos) end = normalized.size();
    const std::u16string_view segment(normalized.data() + pos, end - pos);
    pos = end + 1;
    if (segment.empty() || segment == u".") continue;
    if (segment == u"..") {
      // Climbs one folder of the base, never above its root.
      const size_t slash = result.rfind(u'/');
      if (slash == std::u16string::npos) {
        result.clear();
      } else if (slash == 0) {
        result.resize(1);
      } else {
        result.resize(slash);
      }
      continue;
    }
    if (!result.empty() && result.back() != u'/') result.push_back(u'/');
    result.append(segment);
  }
  if (trailing_separator && !result.empty() && result.back() != u'/') result.push_back(u'/');
  return result;
}

bool IsAbsolutePath(std::u16string_view path) { return !path.empty() && path[0] == u'/'; }

bool IsPathSeparator(char16_t c) { return c == u'/'; }

// Compares text only, without resolving dots or links. The character after the prefix must be a
// separator, so "/a/bc" is not within "/a/b". A base that ends in '/', such as the root, already
// supplies it.
bool PathIsWithin(std::u16string_view base, std::u16string_view path) {
  if (path == base) return true;
  return path.size() > base.size() && path.substr(0, base.size()) == base &&
         (path[base.size()] == u'/' || (!base.empty() && base.back() == u'/'));
}

std::u16string PathFolder(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string_view::npos) return {};
  if (slash == 0) return u"/";
  return std::u16string(path.substr(0, slash));
}

std::u16string PathFileName(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Maps a Windows module name to its name here: "bin\Foo.DLL" gives "bin/Foo.so" and "tool.exe"
// gives "tool". The suffix matches in either case, but a name that is nothing but the suffix stays
// as it is.
std::u16string ModuleFileName(std::u16string_view windows_name) {
  std::u16string name(windows_name);
  for (auto& c : name) {
    if (c == u'\\') c = u'/';
  }
  auto ends_with = [&name](std::u16string_view suffix) {
    return name.size() > suffix.size() &&
           EqualsNoCase(std::u16string_view(name).substr(name.size() - suffix.size()), suffix);
  };
  if (ends_with(u".dll")) {
    name.resize(name.size() - 4);
    name += u".so";
  } else if (ends_with(u".exe")) {
    name.resize(name.size() - 4);
  }
  return name;
}

bool FileExists(std::u16string_view path) { return StatIs(path, S_IFREG); }

bool DirectoryExists(std::u16string_view path) { return StatIs(path, S_IFDIR); }

bool CreateDirectories(std::u16string_view path) {
  if (path.empty()) return false;
  const std::string native = NativePath(path);
  if (DirectoryExists(path)) return true;
  // Create each missing parent in turn, from the root down.
  size_t pos = native[0] == '/' ? 1 : 0;
  for (;;) {
    const size_t slash = native.find('/', pos);
    const std::string prefix = native.substr(0, slash);
    // EEXIST is accepted because parents usually exist and another process may create the same
    // folder meanwhile. It also covers a plain file of that name, which is why the final
    // DirectoryExists check decides the result.
    if (!prefix.empty() && mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return DirectoryExists(path);
}

// Returns -1 for a folder or a failed stat, so 0 means an existing empty file.
long long FileSize(std::u16string_view path) {
  struct stat st;
  if (path.empty() || stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

bool RenameFileReplacing(std::u16string_view from, std::u16string_view to) {
  return !from.empty() && !to.empty() &&
         rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

// Removes a symbolic link itself, not the file it points to.
bool RemoveFile(std::u16string_view path) {
  return !path.empty() && unlink(NativePath(path).c_str()) == 0;
}

// Resolves one segment at a time, since each lookup needs the real spelling of the folder before
// it. If "/d" holds only "Data", part "data\x" first gives "/d/Data", and x is then looked up
// there.
std::u16string PathAppendNoCase(std::u16string_view base, std::u16string_view part) {
  std::u16string path(base);
  size_t start = 0;
  while (start <= part.size()) {
    size_t end = part.find_first_of(u"/\\", start);
    if (end == std::u16string_view::npos) end = part.size();
    std::u16string_view name = part.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == u"." || name == u"..") {
      if (!name.empty()) path = PathAppend(path, name);
      continue;
    }
    std::u16string exact = PathAppend(path, name);
    struct stat st;
    // An exact match wins over other spellings and saves the listing. lstat lets a dangling link
    // count as present.
    if (lstat(NativePath(exact).c_str(), &st) == 0) {
      path = std::move(exact);
      continue;
    }
    std::u16string found;
    if (DIR* dir = opendir(NativePath(path).c_str())) {
      // Bounded: a folder listing stops after 65536 entries.
      int seen = 0;
      while (dirent* entry = readdir(dir)) {
        if (++seen > 65536) break;
        std::u16string entry_name = Utf8ToUtf16(entry->d_name);
        if (EqualsNoCase(entry_name, name)) {
          found = std::move(entry_name);
          break;
        }
      }
      closedir(dir);
    }
    // Without a match the given spelling is kept, so the path can still name something yet to be
    // created.
    path = found.empty() ? std::move(exact) : PathAppend(path, found);
  }
  // A trailing separator of the part is kept, as PathAppend keeps it.
  if (!part.empty() && (part.back() == u'/' || part.back() == u'\\') &&
      (path.empty() || path.back() != u'/')) {
    path += u'/';
  }
  return path;
}

}  // namespace platform
