// The on-disk form of a registry hive file.
//
// A hive is UTF-8 text. The first line is the header "VEKHIVE 1"; every
// further line is one value:
//
//   <key path> TAB <value name> TAB <type> TAB <data> LF
//
// The key path is the key's segments joined by '\' (no leading, trailing or
// doubled separator; "" is the hive's root key); an empty value name is the
// key's default value. The type is one of the words below. The data of a
// string is its UTF-8 text; the data of a DWORD is its decimal value
// (0 to 4294967295). In the three text fields every byte below 0x20, 0x7F
// and '%' is written as '%' and two upper-case hexadecimal digits, so a
// field never holds a TAB or a line break.
//
// Readers are strict: a missing or other header, a line without exactly four
// fields, an unknown type, a bad escape or number, a duplicate value (key and
// name compare ignoring ASCII case) or a last line without LF make the whole
// hive malformed: it is then neither read nor written. A file of zero bytes
// is an empty hive.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::hive_format {

inline constexpr std::string_view kHeader = "VEKHIVE 1";
inline constexpr char kFieldSeparator = '\t';
inline constexpr char kRecordEnd = '\n';
inline constexpr char kEscape = '%';
inline constexpr char kKeySeparator = '\\';
inline constexpr std::string_view kTypeSz = "SZ";
inline constexpr std::string_view kTypeExpandSz = "EXPAND_SZ";
inline constexpr std::string_view kTypeDword = "DWORD";

// The largest hive file read or written.
inline constexpr size_t kMaxHiveBytes = 16u << 20;

// File names of the hives in the registry folder.
inline constexpr std::string_view kCurrentUserFile = "HKCU.hive";
inline constexpr std::string_view kLocalMachineFile = "HKLM.hive";

}  // namespace platform::hive_format
