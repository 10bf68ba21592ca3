// Text helpers of the network module: the percent-encoding of form fields and
// the trimming of header text. Neither throws on bad input.
#pragma once

#include <string>
#include <string_view>

namespace netul {

// Percent-encodes every byte except the unreserved characters A-Z a-z 0-9
// "-._~" (upper-case hex digits), as a form field name or value needs.
std::string PercentEncode(std::string_view bytes);

// `text` without leading and trailing spaces, tabs, CR and LF.
std::string_view TrimSpace(std::string_view text);

}  // namespace netul
