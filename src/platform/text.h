// Text: UTF-16 strings, conversions that never throw, ASCII case folding and
// the printf-style formatting of 8-bit and wide texts.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// UTF-8 to UTF-16; invalid bytes, overlong forms and encoded surrogates each
// become U+FFFD. Never throws.
VEK_PLATFORM_EXPORT std::u16string Utf8ToUtf16(std::string_view utf8);

// UTF-16 to UTF-8; lone surrogates become U+FFFD. Never throws.
VEK_PLATFORM_EXPORT std::string Utf16ToUtf8(std::u16string_view utf16);

// The "ANSI code page" of this platform is UTF-8.
inline std::string WideToAnsi(std::u16string_view text) { return Utf16ToUtf8(text); }
inline std::u16string AnsiToWide(std::string_view text) { return Utf8ToUtf16(text); }

// ASCII-only case folding; other code units are unchanged.
VEK_PLATFORM_EXPORT char16_t AsciiLower(char16_t c);
VEK_PLATFORM_EXPORT char16_t AsciiUpper(char16_t c);
VEK_PLATFORM_EXPORT std::u16string AsciiLower(std::u16string_view text);
VEK_PLATFORM_EXPORT std::u16string AsciiUpper(std::u16string_view text);
VEK_PLATFORM_EXPORT std::string AsciiLower(std::string_view text);
VEK_PLATFORM_EXPORT std::string AsciiUpper(std::string_view text);

// Ordinal comparison after ASCII folding: <0, 0, >0.
VEK_PLATFORM_EXPORT int CompareNoCase(std::u16string_view a, std::u16string_view b);
VEK_PLATFORM_EXPORT int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return CompareNoCase(a, b) == 0;
}
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return CompareNoCase(a, b) == 0;
}

// Length of a NUL-terminated wide text, reading at most `max` code units
// (a text without NUL inside its array has length `max`).
VEK_PLATFORM_EXPORT size_t BoundedLength(const char16_t* text, size_t max);

// Copies `text` into a fixed array of `capacity` code units, cut to
// capacity - 1 and NUL-terminated; the rest of the array is zeroed.
VEK_PLATFORM_EXPORT void CopyToArray(std::u16string_view text, char16_t* array, size_t capacity);

// printf formatting of 8-bit text (vsnprintf), any length. Never throws.
VEK_PLATFORM_EXPORT std::string Format(const char* format, ...) VEK_PRINTF_FORMAT(1, 2);
VEK_PLATFORM_EXPORT std::string FormatV(const char* format, va_list args);

// printf formatting of wide text: flags "-0+ ", width and precision (digits
// or '*', each capped at 65536), length modifiers h l ll z, conversions
// d i u x X c s %, where %s takes a const char16_t* (null prints "(null)"),
// %hs a const char* of UTF-8 and %c a char16_t promoted to int. Unknown
// conversions are copied as they stand and take no argument. Never throws.
VEK_PLATFORM_EXPORT std::u16string FormatW(const char16_t* format, ...);
VEK_PLATFORM_EXPORT std::u16string FormatWV(const char16_t* format, va_list args);

// Decimal text of an integer.
VEK_PLATFORM_EXPORT std::u16string ToWide(long long value);

}  // namespace platform
