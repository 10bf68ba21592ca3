// Fuzzes the UTF-8 and UTF-16 conversions: arbitrary bytes in both
// directions, and the round trip of whatever they produce.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Decoded text is well-formed UTF-16, so it survives a round trip.
  const std::u16string wide = platform::Utf8ToUtf16(bytes);
  if (platform::Utf8ToUtf16(platform::Utf16ToUtf8(wide)) != wide) __builtin_trap();
  // The same bytes as UTF-16 code units, lone surrogates and all.
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::string narrow = platform::Utf16ToUtf8(units);
  if (platform::Utf16ToUtf8(platform::Utf8ToUtf16(narrow)) != narrow) __builtin_trap();
  const std::u16string lower = platform::AsciiLower(units);
  if (platform::CompareNoCase(lower, platform::AsciiUpper(units)) != 0) __builtin_trap();
  return 0;
}
