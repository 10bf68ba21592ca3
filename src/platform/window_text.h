// The limits of a window's class name and title, and the bounded read of
// either from a caller's text, alike on every system.
#pragma once

#include <cstddef>
#include <string>

namespace platform::wnd {

constexpr size_t kMaxClassNameUnits = 256;
constexpr size_t kMaxTitleUnits = 4096;

// Reads a NUL-terminated text of at most `max` code units; false when it is
// longer.
bool ReadText(const char16_t* text, size_t max, std::u16string* out);

}  // namespace platform::wnd
