/*
 * Builds the folder tree of a demo run, points the environment variables at it and, for a
 * temporary home, deletes it in the destructor.
 */
#include "demo_home.h"

#include <stdlib.h>

#include <filesystem>

namespace vekexp {

namespace fs = std::filesystem;

DemoHome::~DemoHome() {
  if (!temporary_ || root_.empty()) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

bool DemoHome::Prepare(const std::string& folder, std::string* error) {
  std::error_code ec;
  if (folder.empty()) {
    char pattern[] = "/tmp/vekexp-demo-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      *error = "cannot make a temporary folder under /tmp (is it writable?)";
      return false;
    }
    root_ = pattern;
    temporary_ = true;
  } else {
    // The path is made absolute and loses trailing slashes, because the accessors append
    // "/runtime" and the like: "/x/demo/" becomes "/x/demo".
    root_ = fs::absolute(folder, ec).lexically_normal().string();
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    fs::create_directories(root_, ec);
    // Checks the outcome, as create_directories also returns false for a folder that already
    // exists.
    if (!fs::is_directory(root_, ec)) {
      *error = "cannot use " + root_ + " as the home folder (make it or name another with --home)";
      return false;
    }
  }
  for (const std::string& sub : {runtime(), data(), config(), registry(), root_ + "/Config"}) {
    fs::create_directories(sub, ec);
    if (!fs::is_directory(sub, ec)) {
      *error = "cannot make " + sub;
      return false;
    }
  }
  // The runtime folder holds windows, segments and properties: only its
  // owner may enter it, or the platform refuses it.
  fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace, ec);
  // Set last, so a failed Prepare leaves the environment unchanged; 1 replaces inherited values.
  setenv("VEK_RUNTIME_DIR", runtime().c_str(), 1);
  setenv("XDG_DATA_HOME", data().c_str(), 1);
  setenv("XDG_CONFIG_HOME", config().c_str(), 1);
  setenv("VEK_REGISTRY_DIR", registry().c_str(), 1);
  setenv("VEK_DEPLOY_CONFIG", deploy_config().c_str(), 1);
  return true;
}

}  // namespace vekexp
