#include "support/md5.h"

#include <openssl/evp.h>

namespace tolvid {

Md5Digest Md5(const void* data, size_t length) {
  Md5Digest digest{};
  unsigned int written = 0;
  static const unsigned char kEmpty = 0;
  if (data == nullptr) {
    data = &kEmpty;
    length = 0;
  }
  if (EVP_Digest(data, length, digest.data(), &written, EVP_md5(), nullptr) != 1 ||
      written != digest.size()) {
    digest.fill(0);
  }
  return digest;
}

std::string HexText(const Md5Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::string Md5Hex(std::string_view bytes) { return HexText(Md5(bytes.data(), bytes.size())); }

}  // namespace tolvid
