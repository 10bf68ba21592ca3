/*
 * Opens the library, looks up its factory function by name and keeps the object that it returns.
 */
#include "exp_login_library.h"

#include <dlfcn.h>

namespace vekexp {

bool ExpLoginLibrary::Load(const std::string& path, std::string* error) {
  path_ = path;
  // dlopen searches the system's library folders for a name without a slash, so a bare name could
  // load a different copy.
  if (path.empty() || path[0] != '/') {
    *error = "the library path \"" + path + "\" is not absolute";
    return false;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error") +
             " (build it with scripts/demo or cmake --build, or name the library with --library)";
    return false;
  }
  auto create = reinterpret_cast<CreateExpLoginFn>(dlsym(handle, "CreateExpLogin"));
  if (create == nullptr) {
    *error = path + " does not export CreateExpLogin: it is not the member-centre library";
    // Closed here because CreateExpLogin has not run; once it has, the library stays loaded.
    dlclose(handle);
    return false;
  }
  login_ = create();
  if (login_ == nullptr) {
    *error = "CreateExpLogin of " + path + " returned no object";
    return false;
  }
  return true;
}

}  // namespace vekexp
