// Vekbase.so: the base module's entry table.
#include "abi/base_modules_abi.h"
#include "abi/module_export.h"
#include "entry_common.h"

// Hands the module's functions to the caller as addresses in its table, returning 0, or 1 with the
// table untouched.
extern "C" VEK_MODULE_EXPORT int32_t InitLibs(tolvid::VekEntryTable* table) {
  if (table == nullptr || table->count < tolvid::kBaseEntryCount) return 1;
  table->entries[0] = reinterpret_cast<uintptr_t>(&vekbase::InterfaceVersion);
  table->entries[1] = reinterpret_cast<uintptr_t>(&vekbase::VerifyFile);
  // On entry count is the caller's capacity; a larger one is cut down here.
  table->count = tolvid::kBaseEntryCount;
  return 0;
}
