#include "net/request_signing.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>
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

// Writes the percent-decoding of one token (the rules of PercentDecodeToken)
// at `out`, which has room for the token's size (decoding never lengthens);
// returns the end of what was written.
char* DecodeToken(std::string_view token, char* out) {
  const size_t n = token.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(token[i]);
    if (c != '%') {
      *out++ = c;
      continue;
    }
    if (i + 1 >= n) break;  // "%" at the end: dropped
    const char first = static_cast<char>(token[i + 1]);
    const int high = HexValue(first);
    if (high < 0) {
      *out++ = '%';
      *out++ = LowerAscii(first);
      ++i;
      continue;
    }
    if (i + 2 >= n) break;  // "%" and one digit at the end: dropped
    const char second = static_cast<char>(token[i + 2]);
    const int low = HexValue(second);
    if (low < 0) {
      // "%", one digit and a non-hexadecimal character stay as they are (the
      // rule the service shares).
      *out++ = '%';
      *out++ = first;
      *out++ = second;
    } else {
      *out++ = static_cast<char>(high * 16 + low);
    }
    i += 2;
  }
  return out;
}

bool IsAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Appends the 8-bit text of `text`: ASCII unit by unit (it is its own
// UTF-8), any other text through the platform's conversion.
void AppendAnsi(std::u16string_view text, std::string* out) {
  if (!IsAscii(text)) {
    *out += platform::WideToAnsi(text);
    return;
  }
  for (char16_t c : text) out->push_back(static_cast<char>(c));
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendEscape(unsigned char c, std::u16string* out) {
  const char16_t escaped[3] = {u'%', static_cast<char16_t>(kHexDigits[c >> 4]),
                               static_cast<char16_t>(kHexDigits[c & 15])};
  out->append(escaped, 3);
}

// Appends the percent-encoding of the UTF-8 bytes of `value` to *out.
void AppendEncoded(std::u16string_view value, std::u16string* out) {
  auto put = [out](unsigned char c) {
    if (IsUnreserved(c)) {
      out->push_back(static_cast<char16_t>(c));
    } else {
      AppendEscape(c, out);
    }
  };
  if (IsAscii(value)) {
    // Runs of unreserved characters are copied whole.
    size_t run = 0;
    for (size_t i = 0; i < value.size(); ++i) {
      if (IsUnreserved(static_cast<unsigned char>(value[i]))) continue;
      out->append(value.substr(run, i - run));
      put(static_cast<unsigned char>(value[i]));
      run = i + 1;
    }
    out->append(value.substr(run));
    return;
  }
  for (unsigned char c : platform::Utf16ToUtf8(value)) put(c);
}

// Whether unit `i` of a query value (ASCII, or 8-bit text) must be escaped:
// it would end the value or the query ("&", "=", "#"), read as a space ("+"),
// is a space, control or non-ASCII byte (not allowed in a request line), or
// is a "%" that does not start an escape of two hexadecimal digits.
template <class CharT>
bool BreaksQuery(std::basic_string_view<CharT> value, size_t i) {
  const auto c = static_cast<unsigned char>(value[i]);
  switch (c) {
    case '&':
    case '=':
    case '#':
    case '+':
    case ' ':
      return true;
    case '%':
      return i + 2 >= value.size() || HexValue(static_cast<char>(value[i + 1])) < 0 ||
             HexValue(static_cast<char>(value[i + 2])) < 0;
    default:
      return c < 0x20 || c >= 0x7F;
  }
}

template <class CharT>
void AppendRun(std::basic_string_view<CharT> run, std::u16string* out) {
  if constexpr (std::is_same_v<CharT, char16_t>) {
    out->append(run);
  } else {
    for (CharT c : run) out->push_back(static_cast<unsigned char>(c));
  }
}

// Appends `value` to *out with the units that BreaksQuery names escaped;
// runs of the others are copied whole.
template <class CharT>
void AppendQueryUnits(std::basic_string_view<CharT> value, std::u16string* out) {
  size_t run = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (!BreaksQuery(value, i)) continue;
    AppendRun(value.substr(run, i - run), out);
    AppendEscape(static_cast<unsigned char>(value[i]), out);
    run = i + 1;
  }
  AppendRun(value.substr(run), out);
}

void AppendQueryValue(std::u16string_view value, std::u16string* out) {
  if (IsAscii(value)) {
    AppendQueryUnits(value, out);
    return;
  }
  const std::string utf8 = platform::Utf16ToUtf8(value);
  AppendQueryUnits(std::string_view(utf8), out);
}

}  // namespace

std::string PercentDecodeToken(std::string_view token) {
  std::string out(token.size(), '\0');
  out.resize(static_cast<size_t>(DecodeToken(token, out.data()) - out.data()));
  return out;
}

namespace {

// What one thread reuses from one signature to the next: the narrowed text,
// the decoded tokens, the token views and the joined text. Each grows to the
// longest text the thread signed and is never shrunk, so a signature
// allocates nothing once the thread has signed a text of its size.
struct SignScratch {
  std::string narrowed;
  std::string decoded;
  std::vector<std::string_view> tokens;
  std::string joined;
};

SignScratch& ThreadScratch() {
  thread_local SignScratch scratch;
  return scratch;
}

// Copies `text` unit by unit into *out; true when every unit is ASCII (the
// copy is then the text's 8-bit form).
bool NarrowAscii(std::u16string_view text, std::string* out) {
  out->resize(text.size());
  char* p = out->data();
  char16_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    seen |= text[i];
    p[i] = static_cast<char>(text[i]);
  }
  return seen < 0x80;
}

// SignText over 8-bit text. A token without "%" is signed as a view into
// `text`; only tokens with escapes are decoded, into one buffer that never
// outgrows the text (decoding only shortens).
Md5Digest SignBytes(std::string_view text, std::u16string_view key, SignScratch* s) {
  if (s->decoded.size() < text.size()) s->decoded.resize(text.size());
  char* end = s->decoded.data();
  std::vector<std::string_view>& tokens = s->tokens;
  tokens.clear();
  size_t start = 0;
  while (true) {
    const size_t amp = text.find('&', start);
    const size_t stop = amp == std::string_view::npos ? text.size() : amp;
    const std::string_view token = text.substr(start, stop - start);
    if (token.find('%') == std::string_view::npos) {
      tokens.push_back(token);
    } else {
      char* const from = end;
      end = DecodeToken(token, end);
      tokens.emplace_back(from, static_cast<size_t>(end - from));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  // Byte order, as strcmp compares (bytes as unsigned char).
  std::sort(tokens.begin(), tokens.end(), [](std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    return c != 0 ? c < 0 : a.size() < b.size();
  });
  std::string& joined = s->joined;
  joined.clear();
  for (std::string_view token : tokens) joined.append(token);
  AppendAnsi(key, &joined);
  return Md5(joined.data(), joined.size());
}

}  // namespace

Md5Digest SignText(std::u16string_view text, std::u16string_view key) {
  SignScratch& scratch = ThreadScratch();
  if (NarrowAscii(text, &scratch.narrowed)) return SignBytes(scratch.narrowed, key, &scratch);
  const std::string ansi = platform::WideToAnsi(text);
  return SignBytes(ansi, key, &scratch);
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

std::u16string EncodeQueryValue(std::u16string_view value) {
  std::u16string out;
  out.reserve(value.size());
  AppendQueryValue(value, &out);
  return out;
}

namespace {

// Whether `value` is ASCII and BreaksQuery names none of its units: it then
// goes into the query as it is.
bool IsPlainQueryValue(std::u16string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    // Letters, digits and the marks "-", ".", "_" never break a query.
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
        c == u'-' || c == u'.' || c == u'_') {
      continue;
    }
    if (c >= 0x80 || BreaksQuery(value, i)) return false;
  }
  return true;
}

}  // namespace

void AppendParam(std::u16string* params, std::u16string_view name, std::u16string_view value) {
  if (IsPlainQueryValue(value)) {
    // One growth of the text for the whole "&name=value".
    const size_t at = params->size();
    params->resize(at + name.size() + value.size() + 2);
    char16_t* p = params->data() + at;
    *p++ = u'&';
    p = std::copy(name.begin(), name.end(), p);
    *p++ = u'=';
    std::copy(value.begin(), value.end(), p);
    return;
  }
  params->push_back(u'&');
  params->append(name);
  params->push_back(u'=');
  AppendQueryValue(value, params);
}

}  // namespace tolvid
