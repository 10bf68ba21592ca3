// Windows forms of the login tests' helpers: the install folder gets copies
// (symbolic links need a privilege there), and variables go through the C
// runtime, which also sets them in the process's environment block.
#include <stdlib.h>

#include <filesystem>

#include "login_test_env.h"

namespace logintest {

void LinkInstallFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
}

void SetVariable(const char* name, const char* value) {
  // An empty value removes the variable.
  _putenv_s(name, value == nullptr ? "" : value);
}

}  // namespace logintest
