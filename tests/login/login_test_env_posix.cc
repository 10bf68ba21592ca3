/*
 * Links install files symbolically and edits the environment; link errors are dropped, and setting
 * a variable replaces its old value.
 */
#include <stdlib.h>

#include <filesystem>

#include "login_test_env.h"

namespace logintest {

void LinkInstallFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::create_symlink(from, to, ec);
}

void SetVariable(const char* name, const char* value) {
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
}

}  // namespace logintest
