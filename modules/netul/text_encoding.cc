/*
 * Escapes bytes for form data and trims blanks, working on single bytes and ignoring the locale.
 */
#include "text_encoding.h"

namespace netul {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string PercentEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Worst case: each byte becomes three characters, so the appends never reallocate.
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    // Unsigned, so bytes from 0x80 up give valid table indexes: 0xE9 becomes "%E9".
    auto b = static_cast<unsigned char>(c);
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

// The result points into the caller's buffer and is empty for all-blank text.
std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace netul
