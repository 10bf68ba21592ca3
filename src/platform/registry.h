// The registry: one file per hive (HKCU, HKLM) under $VEK_REGISTRY_DIR
// (default $XDG_CONFIG_HOME/vektolv/registry, folder mode 0700, files 0600)
// in the text form of hive_format.h. Writers hold an exclusive flock on the
// hive file while they read, change and atomically replace it, so writers in
// several processes never lose each other's values; readers see one complete
// version. A malformed hive file is neither read nor rewritten. Key paths use
// '\' (leading, trailing and doubled separators are ignored); keys and value
// names compare ignoring ASCII case; an empty value name is the key's default
// value. Texts are stored as UTF-8, so a lone surrogate reads back as U+FFFD.
// On Windows these are the system registry's HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE (the latter in its 32-bit view, also from a 64-bit
// process), there is no hive file (RegistryHiveFile gives ""), and texts are
// stored as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

// The system headers of Windows define macros of these names (the functions
// below share them); a file that includes those headers first keeps the names
// of this interface. Include the system headers before this one.
#if defined(_WIN32)
#undef RegDeleteValue
#endif

namespace platform {

enum class Hive { kCurrentUser, kLocalMachine };

enum class RegType : uint32_t { kSz = 1, kExpandSz = 2, kDword = 4 };

// The path of a hive's file.
VEK_PLATFORM_EXPORT std::u16string RegistryHiveFile(Hive hive);

// Reads a REG_SZ or REG_EXPAND_SZ value (unexpanded), cut to max_bytes of
// UTF-16 including the NUL; false when the key, value or hive file is missing,
// unreadable or malformed, when max_bytes < 2, or the value has another type.
VEK_PLATFORM_EXPORT bool RegReadString(Hive hive, std::u16string_view key,
                                       std::u16string_view value_name, std::u16string* out,
                                       size_t max_bytes = 2048);

// Reads a REG_DWORD value; false when missing or of another type.
VEK_PLATFORM_EXPORT bool RegReadDword(Hive hive, std::u16string_view key,
                                      std::u16string_view value_name, uint32_t* out);

// Writes a value, creating the key (a string ends at its first NUL); false
// when the hive cannot be read, is malformed or cannot be written, or the type
// is not a string type, and the hive is then unchanged. Other keys and values
// of the hive are kept.
VEK_PLATFORM_EXPORT bool RegWriteString(Hive hive, std::u16string_view key,
                                        std::u16string_view value_name, std::u16string_view data,
                                        RegType type = RegType::kSz);
VEK_PLATFORM_EXPORT bool RegWriteDword(Hive hive, std::u16string_view key,
                                       std::u16string_view value_name, uint32_t data);

// Removes a value; true when it existed and was removed.
VEK_PLATFORM_EXPORT bool RegDeleteValue(Hive hive, std::u16string_view key,
                                        std::u16string_view value_name);

}  // namespace platform
