// Differential fuzzing of the request signature: the library's signing of a
// host's text and the member service's independent signing of the same
// text must agree on every ASCII text and key, whatever its escapes. The
// text is also put into a query as a value: encoded, it holds nothing that
// breaks the query, encoding it again changes nothing, and the service
// decodes it to what the value itself decodes to.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/request_signing.h"
#include "request_signer.h"

namespace {

std::string AsciiHex(const std::u16string& wide) { return std::string(wide.begin(), wide.end()); }

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether some "%" of `text` starts no escape of two hexadecimal digits.
bool HasLonePercent(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) return true;
  }
  return false;
}

void CheckQueryValue(const std::string& text, const std::u16string& wide_text) {
  const std::u16string encoded = tolvid::EncodeQueryValue(wide_text);
  for (char16_t c : encoded) {
    if (c == '&' || c == '=' || c == '#' || c == '+' || c <= ' ' || c >= 0x7F) __builtin_trap();
  }
  if (tolvid::EncodeQueryValue(encoded) != encoded) __builtin_trap();
  // A parameter carries the value as EncodeQueryValue writes it.
  std::u16string params = u"m=1";
  tolvid::AppendParam(&params, u"v", wide_text);
  if (params != u"m=1&v=" + encoded) __builtin_trap();
  const std::string decoded = member_service::DecodeToken(AsciiHex(encoded));
  if (!HasLonePercent(text) && decoded != member_service::DecodeToken(text)) __builtin_trap();
  if (text.find('%') == std::string::npos && decoded != text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sizes the key; every byte is folded to 7-bit ASCII, the
  // range in which both sides' 8-bit text is the same bytes.
  const size_t key_size = std::min<size_t>(data[0] % 40, size - 1);
  std::string key, text;
  std::u16string wide_key, wide_text;
  for (size_t i = 1; i < size; ++i) {
    const char c = static_cast<char>(data[i] & 0x7F);
    (i <= key_size ? key : text).push_back(c);
    (i <= key_size ? wide_key : wide_text).push_back(static_cast<char16_t>(c));
  }
  const std::string library =
      AsciiHex(tolvid::FormatSignature(tolvid::SignText(wide_text, wide_key)));
  if (library != member_service::SignText(text, key)) __builtin_trap();
  CheckQueryValue(text, wide_text);
  return 0;
}
