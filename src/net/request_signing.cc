#include "net/request_signing.h"

#include <algorithm>
#include <cstring>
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

}  // namespace

std::string PercentDecodeToken(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (size_t i = 0; i < token.size(); ++i) {
    char c = token[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= token.size()) break;  // "%" at the end: dropped
    char first = token[i + 1];
    int high = HexValue(first);
    if (high < 0) {
      out.push_back('%');
      out.push_back(LowerAscii(first));
      ++i;
      continue;
    }
    if (i + 2 >= token.size()) break;  // "%" and one digit at the end: dropped
    int low = HexValue(token[i + 2]);
    if (low < 0) {
      // "%", one digit and a non-hexadecimal character stay as they are (the
      // rule the service shares).
      out.append(token.substr(i, 3));
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

Md5Digest SignText(std::u16string_view text, std::u16string_view key) {
  std::string ansi = platform::WideToAnsi(text);
  std::vector<std::string> tokens;
  size_t start = 0;
  while (true) {
    size_t amp = ansi.find('&', start);
    std::string_view token(ansi.data() + start,
                           (amp == std::string::npos ? ansi.size() : amp) - start);
    tokens.push_back(PercentDecodeToken(token));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  // Byte order, as strcmp compares (bytes as unsigned char).
  std::sort(tokens.begin(), tokens.end(), [](const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    int c = std::memcmp(a.data(), b.data(), n);
    return c != 0 ? c < 0 : a.size() < b.size();
  });
  std::string joined;
  for (const std::string& token : tokens) joined += token;
  joined += platform::WideToAnsi(key);
  return Md5(joined.data(), joined.size());
}

std::u16string FormatSignature(const Md5Digest& digest) {
  return platform::AnsiToWide(HexText(digest));
}

std::u16string ScoreSignature(int32_t level, std::u16string_view account_id,
                              std::u16string_view score_key) {
  std::u16string text = platform::ToWide(level) + u"|" + std::u16string(account_id) + u"|";
  return FormatSignature(SignText(text, score_key));
}

std::u16string PercentEncode(std::u16string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string utf8 = platform::Utf16ToUtf8(value);
  std::u16string out;
  out.reserve(utf8.size());
  for (unsigned char c : utf8) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(u'%');
      out.push_back(static_cast<char16_t>(kHex[c >> 4]));
      out.push_back(static_cast<char16_t>(kHex[c & 15]));
    }
  }
  return out;
}

void AppendParam(std::u16string* params, std::u16string_view name, std::u16string_view value) {
  params->push_back(u'&');
  params->append(name);
  params->push_back(u'=');
  params->append(PercentEncode(value));
}

}  // namespace tolvid
