/*
 * Writes each byte's high nibble first, so 0x3A at index 1 puts "3a" at positions 2 and 3 of the
 * text.
 */
#include "support/md5.h"

namespace tolvid {
std::string HexText(const Md5Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(digest.size() * 2, '\0');
  for (size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return text;
}

std::string Md5Hex(std::string_view bytes) { return HexText(Md5(bytes.data(), bytes.size())); }

}  // namespace tolvid
