/*
 * Answers table callers with plain integers; a null path is refused before the platform check.
 */
#include "entry_common.h"

#include "abi/base_modules_abi.h"
#include "platform/module.h"

namespace vekbase {

uint32_t InterfaceVersion() { return tolvid::kEntryTableVersion; }

int32_t VerifyFile(const char16_t* path) {
  if (path == nullptr) return 0;
  return platform::VerifyModule(path) ? 1 : 0;
}

}  // namespace vekbase
