// Private profile (ini) files with the Windows semantics: sections and keys
// compare ignoring ASCII case; names and values are trimmed of blanks; a
// value in matching quotes loses them; only the first section of a name
// counts; ';' starts a comment line. A write updates one line in place and
// keeps every other line, comment and blank of the file byte for byte; writes
// of one file by several processes are serialised with flock and each
// replaces the file atomically. Files are UTF-8 (a UTF-8 or UTF-16LE
// byte-order mark is accepted and kept). A line ends at CR LF, LF or a lone
// CR; a new file uses "\n" line breaks, an existing one keeps those of its
// first line. On Windows the system's profile functions do the work: files
// are in the ANSI code page (or UTF-16LE with its byte-order mark), and a
// value is read up to 65535 code units.
#pragma once

#include <string>
#include <string_view>

#include "platform/export.h"

// The system headers of Windows define macros of these names (the functions
// below share them); a file that includes those headers first keeps the names
// of this interface. Include the system headers before this one.
#if defined(_WIN32)
#undef GetPrivateProfileString
#undef GetPrivateProfileInt
#undef WritePrivateProfileString
#endif

namespace platform {

// The value of key in section, or `def` when the file, section or key is
// missing; cut to size - 1 code units (size 0 gives ""). Files over 16 MiB
// are treated as missing.
VEK_PLATFORM_EXPORT std::u16string GetPrivateProfileString(std::u16string_view section,
                                                           std::u16string_view key,
                                                           std::u16string_view def, size_t size,
                                                           std::u16string_view file);

// The leading decimal integer of the value (optional sign, digits taken
// modulo 2^32), or `def` when the key is missing or its value empty; a value
// without leading digits gives 0.
VEK_PLATFORM_EXPORT int GetPrivateProfileInt(std::u16string_view section, std::u16string_view key,
                                             int def, std::u16string_view file);

// Sets key = value in section, creating the file (not its folder) and the
// section when missing; false when the file cannot be written, or when a line
// break or NUL is in any argument, ']' in the section, '=' in the key, or the
// key is empty or starts with '[' or ';'. On false the file is unchanged.
VEK_PLATFORM_EXPORT bool WritePrivateProfileString(std::u16string_view section,
                                                   std::u16string_view key,
                                                   std::u16string_view value,
                                                   std::u16string_view file);

}  // namespace platform
