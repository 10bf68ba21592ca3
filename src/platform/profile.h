// Private profile (ini) files with the Windows semantics: sections and keys
// compare ignoring ASCII case; values are trimmed; a write updates one line in
// place and keeps every other line, comment and blank of the file. Files are
// UTF-8 (a UTF-8 or UTF-16LE byte-order mark is accepted on reading).
#pragma once

#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// The value of key in section, or `def` when the file, section or key is
// missing; cut to size - 1 code units (size 0 gives ""). Files over 16 MiB
// are treated as missing.
VEK_PLATFORM_EXPORT std::u16string GetPrivateProfileString(std::u16string_view section,
                                                           std::u16string_view key,
                                                           std::u16string_view def, size_t size,
                                                           std::u16string_view file);

// The leading decimal integer of the value (optional sign), or `def` when the
// key is missing; a value without digits gives 0.
VEK_PLATFORM_EXPORT int GetPrivateProfileInt(std::u16string_view section, std::u16string_view key,
                                             int def, std::u16string_view file);

// Sets key = value in section, creating the file and section when missing;
// false when the file cannot be written.
VEK_PLATFORM_EXPORT bool WritePrivateProfileString(std::u16string_view section,
                                                   std::u16string_view key,
                                                   std::u16string_view value,
                                                   std::u16string_view file);

}  // namespace platform
