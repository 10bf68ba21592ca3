#include "net/request_signing.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace tolvid {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Appends the percent-decoding of one token to *out (the rules of
// PercentDecodeToken).
void AppendDecodedToken(std::string_view token, std::string* out) {
  for (size_t i = 0; i < token.size(); ++i) {
    char c = token[i];
    if (c != '%') {
      out->push_back(c);
      continue;
    }
    if (i + 1 >= token.size()) break;  // "%" at the end: dropped
    char first = token[i + 1];
    int high = HexValue(first);
    if (high < 0) {
      out->push_back('%');
      out->push_back(LowerAscii(first));
      ++i;
      continue;
    }
    if (i + 2 >= token.size()) break;  // "%" and one digit at the end: dropped
    int low = HexValue(token[i + 2]);
    if (low < 0) {
      // "%", one digit and a non-hexadecimal character stay as they are (the
      // rule the service shares).
      out->append(token.substr(i, 3));
      i += 2;
      continue;
    }
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
}

bool IsAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The 8-bit text of `text`: ASCII unit by unit (it is its own UTF-8), any
// other text through the platform's conversion.
std::string ToAnsi(std::u16string_view text) {
  if (!IsAscii(text)) return platform::WideToAnsi(text);
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i]);
  return out;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Appends the percent-encoding of the UTF-8 bytes of `value` to *out.
void AppendEncoded(std::u16string_view value, std::u16string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto put = [out](unsigned char c) {
    if (IsUnreserved(c)) {
      out->push_back(static_cast<char16_t>(c));
    } else {
      const char16_t escaped[3] = {u'%', static_cast<char16_t>(kHex[c >> 4]),
                                   static_cast<char16_t>(kHex[c & 15])};
      out->append(escaped, 3);
    }
  };
  if (IsAscii(value)) {
    for (char16_t c : value) put(static_cast<unsigned char>(c));
    return;
  }
  for (unsigned char c : platform::Utf16ToUtf8(value)) put(c);
}

}  // namespace

std::string PercentDecodeToken(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  AppendDecodedToken(token, &out);
  return out;
}

Md5Digest SignText(std::u16string_view text, std::u16string_view key) {
  const std::string ansi = ToAnsi(text);
  // Every token is decoded into one buffer and sorted as a view into it.
  std::string decoded;
  decoded.reserve(ansi.size());
  std::vector<std::pair<size_t, size_t>> ranges;  // offset and size in `decoded`
  ranges.reserve(16);
  size_t start = 0;
  while (true) {
    size_t amp = ansi.find('&', start);
    std::string_view token(ansi.data() + start,
                           (amp == std::string::npos ? ansi.size() : amp) - start);
    size_t from = decoded.size();
    AppendDecodedToken(token, &decoded);
    ranges.emplace_back(from, decoded.size() - from);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  std::vector<std::string_view> tokens;
  tokens.reserve(ranges.size());
  for (const auto& [from, size] : ranges) tokens.emplace_back(decoded.data() + from, size);
  // Byte order, as strcmp compares (bytes as unsigned char).
  std::sort(tokens.begin(), tokens.end(), [](std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    return c != 0 ? c < 0 : a.size() < b.size();
  });
  const std::string ansi_key = ToAnsi(key);
  std::string joined;
  joined.reserve(decoded.size() + ansi_key.size());
  for (std::string_view token : tokens) joined.append(token);
  joined += ansi_key;
  return Md5(joined.data(), joined.size());
}

std::u16string FormatSignature(const Md5Digest& digest) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string text(digest.size() * 2, u'\0');
  for (size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return text;
}

std::u16string ScoreSignature(int32_t level, std::u16string_view account_id,
                              std::u16string_view score_key) {
  std::u16string text = platform::ToWide(level) + u"|" + std::u16string(account_id) + u"|";
  return FormatSignature(SignText(text, score_key));
}

std::u16string PercentEncode(std::u16string_view value) {
  std::u16string out;
  out.reserve(value.size());
  AppendEncoded(value, &out);
  return out;
}

void AppendParam(std::u16string* params, std::u16string_view name, std::u16string_view value) {
  params->push_back(u'&');
  params->append(name);
  params->push_back(u'=');
  AppendEncoded(value, params);
}

}  // namespace tolvid
