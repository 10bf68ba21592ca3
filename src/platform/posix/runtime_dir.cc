#include "platform/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace platform {
namespace {

// The configured location of the runtime folder (not yet checked).
std::string ConfiguredRuntimeDir() {
  const char* explicit_dir = std::getenv("VEK_RUNTIME_DIR");
  if (explicit_dir != nullptr && explicit_dir[0] != '\0') return explicit_dir;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] != '\0') return std::string(xdg) + "/vektolv";
  return "/tmp/vektolv-" + std::to_string(geteuid());
}

// True when `path` (not followed if it is a symbolic link) is a folder of
// the effective user that no other user may enter.
bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != geteuid()) return false;
  return (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Creates `path` with mode 0700 when missing; missing parents of an
// explicitly configured folder are created with 0700 too.
bool MakeFolder(const std::string& path, bool with_parents) {
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT || !with_parents) return false;
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  if (!MakeFolder(path.substr(0, slash), true)) return false;
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

bool RuntimeDir(std::string* path) {
  std::string dir = ConfiguredRuntimeDir();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return false;
  // Only the explicitly configured folder gets its parents made: the two
  // defaults live in folders that exist (/tmp, the session's runtime folder).
  const char* explicit_dir = std::getenv("VEK_RUNTIME_DIR");
  bool with_parents = explicit_dir != nullptr && explicit_dir[0] != '\0';
  if (!MakeFolder(dir, with_parents)) return false;
  if (!IsPrivateFolder(dir)) return false;
  if (path != nullptr) *path = dir;
  return true;
}

bool RuntimeSubdir(const char* name, std::string* path) {
  if (name == nullptr || name[0] == '\0') return false;
  // Window and object look-ups ask for their folder all the time. A
  // subfolder that passed the whole check once needs only its own check
  // again: while it is ours and private, nobody else can reach inside it.
  static std::mutex mutex;
  static std::set<std::string> checked;
  std::string configured = ConfiguredRuntimeDir();
  while (configured.size() > 1 && configured.back() == '/') configured.pop_back();
  std::string known = configured + "/" + name;
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (checked.count(known) > 0 && IsPrivateFolder(known)) {
      if (path != nullptr) *path = known;
      return true;
    }
  }
  std::string root;
  if (!RuntimeDir(&root)) return false;
  std::string dir = root + "/" + name;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (!IsPrivateFolder(dir)) return false;
  {
    std::lock_guard<std::mutex> hold(mutex);
    checked.insert(dir);
  }
  if (path != nullptr) *path = dir;
  return true;
}

}  // namespace platform
