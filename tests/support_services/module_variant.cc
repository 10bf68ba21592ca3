// Broken or unusual base/utility/common modules for the loader tests, one per
// VARIANT: 1 no exports, 2 InitLibs fails, 3 only CreateObject, 4 a utility
// table of three entries, 5 a table count past its capacity.
#include <cstdint>

#include "abi/base_modules_abi.h"
#include "abi/module_export.h"

#define EXPORT extern "C" VEK_MODULE_EXPORT

#if VARIANT == 1
EXPORT int32_t VariantWithoutEntryPoints() { return 1; }
#elif VARIANT == 2
EXPORT int32_t InitLibs(tolvid::VekEntryTable* /*table*/) { return 5; }
#elif VARIANT == 3
EXPORT void* CreateObject(const char16_t* /*name*/) { return nullptr; }
#elif VARIANT == 4 || VARIANT == 5
namespace {
uint32_t Version() { return 1; }
}  // namespace
EXPORT int32_t InitLibs(tolvid::VekEntryTable* table) {
  for (uint32_t i = 0; i < 3; ++i) table->entries[i] = reinterpret_cast<uintptr_t>(&Version);
  table->count = VARIANT == 4 ? 3 : tolvid::kEntryTableCapacity + 44;
  return 0;
}
#else
#error "unknown VARIANT"
#endif
