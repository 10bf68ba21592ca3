// Fuzzes the stand-in login library's accounts file: arbitrary bytes parse
// without a crash, and what they parse to is written and read back as the
// same accounts (a file the module rewrites keeps every account it read).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "login_module.h"

namespace {

bool SameEntries(const std::vector<veklogin::AccountEntry>& a,
                 const std::vector<veklogin::AccountEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].auto_login != b[i].auto_login ||
        a[i].is_default != b[i].is_default || a[i].name != b[i].name ||
        a[i].credential != b[i].credential || a[i].nickname != b[i].nickname) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<veklogin::AccountEntry> entries = veklogin::CLoginModule::ParseAccounts(bytes);
  for (const veklogin::AccountEntry& entry : entries) {
    if (entry.name.empty()) __builtin_trap();
  }
  const std::string written = veklogin::CLoginModule::FormatAccounts(entries);
  if (!SameEntries(veklogin::CLoginModule::ParseAccounts(written), entries)) __builtin_trap();
  return 0;
}
