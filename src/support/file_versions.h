// File versions as "a.b.c.d" texts and their comparison.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvid {

inline constexpr char16_t kNoFileVersion[] = u"0.0.0.0";

// The version of the file at `path`, or of the host program when `path` is
// null; "0.0.0.0" when the file has no readable version.
std::u16string GetFileVersion(const char16_t* path);

// A version as the pair (first * 65536 + second, third * 65536 + fourth),
// each part taken modulo 65536; parts are read like "%u.%u.%u.%u" and the
// ones that are missing count as 0.
struct VersionPair {
  uint32_t high = 0;
  uint32_t low = 0;
  auto operator<=>(const VersionPair&) const = default;
};
VersionPair ParseVersionPair(std::u16string_view text);

// Compares the file's version with `version` by `op` ("<", "<=", ">", ">=",
// "=", "!="): 1 when it holds, else 0. 0 when an argument is null, the
// operator is unknown or the file has no version (also for "!=").
int32_t CompareFileVersion(const char16_t* path, const char16_t* op, const char16_t* version);

}  // namespace tolvid
