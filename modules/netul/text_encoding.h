// Text helpers of the network module: UTF-16 to UTF-8 and the percent-encoding
// of form fields. None of them throws on bad input.
#pragma once

#include <string>
#include <string_view>

namespace netul {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Percent-encodes every byte except the unreserved characters A-Z a-z 0-9
// "-._~" (upper-case hex digits), as a form field name or value needs.
std::string PercentEncode(std::string_view bytes);

// ASCII case-insensitive equality.
bool EqualsNoCase(std::string_view a, std::string_view b);

// `text` without leading and trailing spaces, tabs, CR and LF.
std::string_view TrimSpace(std::string_view text);

}  // namespace netul
