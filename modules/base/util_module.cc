// Vekutil.so: the utility module's entry table; its fourth entry opens a
// program without a shell.
#include <string>
#include <string_view>

#include "abi/base_modules_abi.h"
#include "abi/module_export.h"
#include "entry_common.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

int32_t FileExistsEntry(const char16_t* path) {
  if (path == nullptr) return 0;
  return platform::FileExists(path) ? 1 : 0;
}

int32_t OpenEntry(uint32_t /*window*/, const char16_t* verb, const char16_t* file,
                  const char16_t* parameters, const char16_t* /*folder*/, int32_t /*show*/) {
  if (file == nullptr || !platform::IsAbsolutePath(file)) return 0;
  // Only starting a program is offered; a null verb means "open".
  if (verb != nullptr && !platform::EqualsNoCase(std::u16string_view(verb), u"open")) return 0;
  std::u16string command_line;
  if (parameters != nullptr && parameters[0] != 0) {
    command_line = parameters;
  } else {
    command_line = u"\"" + std::u16string(file) + u"\"";
  }
  return platform::LaunchProcess(file, command_line) > 0 ? 1 : 0;
}

}  // namespace

extern "C" VEK_MODULE_EXPORT int32_t InitLibs(tolvid::VekEntryTable* table) {
  if (table == nullptr || table->count < tolvid::kUtilEntryCount) return 1;
  table->entries[0] = reinterpret_cast<uintptr_t>(&vekbase::InterfaceVersion);
  table->entries[1] = reinterpret_cast<uintptr_t>(&vekbase::VerifyFile);
  table->entries[2] = reinterpret_cast<uintptr_t>(&FileExistsEntry);
  table->entries[tolvid::kUtilOpenEntry] = reinterpret_cast<uintptr_t>(&OpenEntry);
  table->count = tolvid::kUtilEntryCount;
  return 0;
}
