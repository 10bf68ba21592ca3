/*
 * Converts between UTF-8 and UTF-16, folds and compares ASCII case, and formats text printf-style.
 * Both converters copy a leading ASCII run directly and decode only from the first other unit on,
 * turning malformed input into U+FFFD instead of failing. Narrow formatting rests on vsnprintf,
 * while FormatWV parses the format itself: it fills a Conversion, reads the matching argument and
 * hands the result to EmitField for padding, directly or through EmitInteger or EmitText. Nothing
 * here keeps state between calls.
 */
#include "platform/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Code points from 0x10000 up become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose top
// bits 0x3D give 0xD83D and low ten bits 0x200 give 0xDE00.
void AppendCodePoint(char32_t cp, std::u16string* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// The lead byte carries the length and the top bits, each later byte six more: U+20AC becomes E2
// 82 AC. Callers must not pass surrogates, which would be encoded as they are.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Only A to Z change, whatever the locale, so other letters such as U+00C4 keep their case and
// multi-byte UTF-8 sequences stay intact.
template <class Char>
Char LowerOf(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <class Char>
Char UpperOf(Char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - ('a' - 'A')) : c;
}

template <class Char>
std::basic_string<Char> MapEach(std::basic_string_view<Char> text, Char (*map)(Char)) {
  std::basic_string<Char> out(text);
  for (auto& c : out) c = map(c);
  return out;
}

// Orders by the lower-case form, so '_' (0x5F) sorts before 'A', which counts as 0x61. A text that
// is a prefix of the other comes first.
template <class Char>
int CompareFolded(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  using Unsigned = std::make_unsigned_t<Char>;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would then sort before ASCII.
    const auto ca = static_cast<Unsigned>(LowerOf(a[i]));
    const auto cb = static_cast<Unsigned>(LowerOf(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// One conversion of a wide format: flags, width, precision, length, kind.
struct Conversion {
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  // -1 means not given, which for the precision is different from 0: "%.0s" prints nothing, "%s"
  // the whole text.
  int width = -1;
  int precision = -1;
  enum class Length { kNone, kShort, kLong, kLongLong, kSize } length = Length::kNone;
};

void Pad(std::u16string* out, size_t count, char16_t fill) { out->append(count, fill); }

// Writes `body` (already converted, with `prefix` such as a sign) padded to
// the width of `conv`; zero padding goes between prefix and body.
void EmitField(const Conversion& conv, std::u16string_view prefix, std::u16string_view body,
               bool allow_zero, std::u16string* out) {
  const size_t length = prefix.size() + body.size();
  const size_t width = conv.width > 0 ? static_cast<size_t>(conv.width) : 0;
  const size_t fill = width > length ? width - length : 0;
  // '-' wins over '0', since zeros after a number would change its value.
  if (conv.left) {
    out->append(prefix);
    out->append(body);
    Pad(out, fill, u' ');
  } else if (conv.zero && allow_zero) {
    // With width 6, "-" and "42" leave a fill of 3 and give "-00042"; zeros before the sign would
    // not read as a number.
    out->append(prefix);
    Pad(out, fill, u'0');
    out->append(body);
  } else {
    Pad(out, fill, u' ');
    out->append(prefix);
    out->append(body);
  }
}

void EmitInteger(const Conversion& conv, bool negative, unsigned long long magnitude, unsigned base,
                 bool upper, std::u16string* out) {
  // Enough for any base from 2 up, as a 64-bit value has at most 64 digits; they are stored lowest
  // first and read back in reverse.
  char16_t digits[72];
  size_t n = 0;
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  while (magnitude != 0) {
    digits[n++] = static_cast<char16_t>(symbols[magnitude % base]);
    magnitude /= base;
  }
  std::u16string body;
  // A precision gives the minimum number of digits; precision 0 with value 0
  // prints no digits, as printf does.
  const size_t min_digits = conv.precision >= 0 ? static_cast<size_t>(conv.precision) : 1;
  if (n < min_digits) body.append(min_digits - n, u'0');
  while (n > 0) body.push_back(digits[--n]);
  std::u16string_view prefix;
  if (negative) {
    prefix = u"-";
  } else if (conv.plus) {
    prefix = u"+";
  } else if (conv.space) {
    prefix = u" ";
  }
  // A given precision turns zero padding off: "%05.3d" with 7 gives two blanks and "007".
  EmitField(conv, prefix, body, conv.precision < 0, out);
}

// The precision is an upper limit in UTF-16 units, and the '0' flag never applies: "%05s" pads
// with blanks.
void EmitText(const Conversion& conv, std::u16string_view text, std::u16string* out) {
  if (conv.precision >= 0 && text.size() > static_cast<size_t>(conv.precision)) {
    text = text.substr(0, static_cast<size_t>(conv.precision));
  }
  EmitField(conv, {}, text, false, out);
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  // An ASCII prefix is copied byte by byte; the rest is decoded.
  std::u16string out(n, u'\0');
  char16_t* ascii = out.data();
  size_t i = 0;
  for (; i < n && s[i] < 0x80; ++i) ascii[i] = s[i];
  if (i == n) return out;
  // Drops the zero-filled rest. The result never outgrows n units, as no sequence gives more units
  // than it has bytes.
  out.resize(i);
  while (i < n) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // The length and the allowed range of the second byte follow the
    // well-formed sequences of Unicode (table 3-7); anything else is a
    // maximal ill-formed subpart that becomes one U+FFFD.
    size_t length = 0;
    // The second byte's range shuts out overlong forms (E0 needs A0 or more, F0 needs 90 or more)
    // and values above U+10FFFF (F4 allows up to 8F).
    unsigned char low = 0x80, high = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // excludes encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t used = 1;
    bool complete = true;
    for (; used < length; ++used) {
      if (i + used >= n) {
        complete = false;
        break;
      }
      const unsigned char c = s[i + used];
      const bool in_range = used == 1 ? (c >= low && c <= high) : IsContinuation(c);
      if (!in_range) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (complete) {
      AppendCodePoint(cp, &out);
    } else {
      out.push_back(kReplacement);
    }
    // The byte that broke a sequence is not consumed: E2 82 41 gives one U+FFFD for two bytes,
    // then 'A' is decoded on its own.
    i += used;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  const size_t n = utf16.size();
  // ASCII, which URLs, names and keys almost always are, is copied unit by
  // unit; the rest is encoded from the first other unit on.
  std::string out(n, '\0');
  char* ascii = out.data();
  size_t i = 0;
  for (; i < n && utf16[i] < 0x80; ++i) ascii[i] = static_cast<char>(utf16[i]);
  if (i == n) return out;
  out.resize(i);
  // Three bytes per unit is the most needed: a surrogate pair takes four bytes for two units.
  out.reserve(i + (n - i) * 3);
  for (; i < n; ++i) {
    const char16_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                          (static_cast<char32_t>(utf16[i + 1]) - 0xDC00);
      AppendUtf8(cp, &out);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so such text does not round-trip.
      AppendUtf8(kReplacement, &out);
    } else {
      AppendUtf8(c, &out);
    }
  }
  return out;
}

char16_t AsciiLower(char16_t c) { return LowerOf(c); }
char16_t AsciiUpper(char16_t c) { return UpperOf(c); }

std::u16string AsciiLower(std::u16string_view text) { return MapEach(text, LowerOf<char16_t>); }
std::u16string AsciiUpper(std::u16string_view text) { return MapEach(text, UpperOf<char16_t>); }
std::string AsciiLower(std::string_view text) { return MapEach(text, LowerOf<char>); }
std::string AsciiUpper(std::string_view text) { return MapEach(text, UpperOf<char>); }

int CompareNoCase(std::u16string_view a, std::u16string_view b) { return CompareFolded(a, b); }
int CompareNoCase(std::string_view a, std::string_view b) { return CompareFolded(a, b); }

// The limit is tested before the unit is read, so an array of max units needs no NUL.
size_t BoundedLength(const char16_t* text, size_t max) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

// The capacity counts units, not bytes. Text is cut to capacity - 1 units and the whole rest is
// zeroed, so the array ends in NUL and keeps no old contents: "abc" into 8 units writes 3 and
// clears 5.
void CopyToArray(std::u16string_view text, char16_t* array, size_t capacity) {
  if (array == nullptr || capacity == 0) return;
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(array, text.data(), n * sizeof(char16_t));
  std::memset(array + n, 0, (capacity - n) * sizeof(char16_t));
}

std::string FormatV(const char* format, va_list args) {
  if (format == nullptr) return {};
  char small[256];
  va_list copy;
  // A va_list can be walked only once; the copy serves the measuring pass and leaves args for the
  // second.
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (needed < 0) return {};
  // The count leaves out the NUL, so 255 characters still fit in the small buffer and 256 need the
  // second pass.
  if (static_cast<size_t>(needed) < sizeof(small)) return std::string(small, needed);
  std::string out(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(needed));
  return out;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatV(format, args);
  va_end(args);
  return out;
}

std::u16string FormatWV(const char16_t* format, va_list args) {
  std::u16string out;
  if (format == nullptr) return out;
  const char16_t* p = format;
  while (*p != 0) {
    if (*p != u'%') {
      out.push_back(*p++);
      continue;
    }
    const char16_t* start = p++;
    Conversion conv;
    for (;; ++p) {
      if (*p == u'-') {
        conv.left = true;
      } else if (*p == u'0') {
        conv.zero = true;
      } else if (*p == u'+') {
        conv.plus = true;
      } else if (*p == u' ') {
        conv.space = true;
      } else {
        break;
      }
    }
    if (*p == u'*') {
      int w = va_arg(args, int);
      // A negative width from '*' means left-justify with its absolute value; INT32_MIN has no
      // positive counterpart in int.
      if (w < 0) {
        conv.left = true;
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      conv.width = w;
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') {
        const int digit = *p - u'0';
        conv.width = (conv.width < 0 ? 0 : conv.width);
        // Stops growing from 100000 on, which keeps a long digit run from overflowing int while
        // its digits are still consumed.
        if (conv.width < 100000) conv.width = conv.width * 10 + digit;
        ++p;
      }
    }
    if (*p == u'.') {
      ++p;
      conv.precision = 0;
      if (*p == u'*') {
        const int prec = va_arg(args, int);
        // A negative precision from '*' counts as not given.
        conv.precision = prec < 0 ? -1 : prec;
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') {
          if (conv.precision < 100000) conv.precision = conv.precision * 10 + (*p - u'0');
          ++p;
        }
      }
    }
    // Widths beyond this are refused as a runaway format, not honoured.
    if (conv.width > 65536) conv.width = 65536;
    if (conv.precision > 65536) conv.precision = 65536;
    if (*p == u'h') {
      conv.length = Conversion::Length::kShort;
      ++p;
    } else if (*p == u'l') {
      ++p;
      conv.length = Conversion::Length::kLong;
      if (*p == u'l') {
        conv.length = Conversion::Length::kLongLong;
        ++p;
      }
    } else if (*p == u'z') {
      conv.length = Conversion::Length::kSize;
      ++p;
    }
    const char16_t conversion = *p;
    switch (conversion) {
      case u'd':
      case u'i': {
        long long v;
        switch (conv.length) {
          case Conversion::Length::kLong:
            v = va_arg(args, long);
            break;
          case Conversion::Length::kLongLong:
            v = va_arg(args, long long);
            break;
          case Conversion::Length::kSize:
            v = static_cast<long long>(va_arg(args, size_t));
            break;
          case Conversion::Length::kShort:
            // A short travels through varargs as int, so it is read as int and then narrowed.
            v = static_cast<short>(va_arg(args, int));
            break;
          default:
            v = va_arg(args, int);
        }
        const bool negative = v < 0;
        // Negated in unsigned arithmetic, because the most negative long long has no positive
        // counterpart; its magnitude comes out as 2^63.
        const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(v)
                                                      : static_cast<unsigned long long>(v);
        EmitInteger(conv, negative, magnitude, 10, false, &out);
        ++p;
        break;
      }
      case u'u':
      case u'x':
      case u'X': {
        unsigned long long v;
        switch (conv.length) {
          case Conversion::Length::kLong:
            v = va_arg(args, unsigned long);
            break;
          case Conversion::Length::kLongLong:
            v = va_arg(args, unsigned long long);
            break;
          case Conversion::Length::kSize:
            v = va_arg(args, size_t);
            break;
          case Conversion::Length::kShort:
            v = static_cast<unsigned short>(va_arg(args, unsigned int));
            break;
          default:
            v = va_arg(args, unsigned int);
        }
        Conversion unsigned_conv = conv;
        // Sign flags have no effect on unsigned conversions, as in printf.
        unsigned_conv.plus = unsigned_conv.space = false;
        EmitInteger(unsigned_conv, false, v, conversion == u'u' ? 10 : 16, conversion == u'X',
                    &out);
        ++p;
        break;
      }
      case u'c': {
        const char16_t c = static_cast<char16_t>(va_arg(args, int));
        EmitField(conv, {}, std::u16string_view(&c, 1), false, &out);
        ++p;
        break;
      }
      case u's': {
        // "%hs" takes 8-bit (UTF-8) text, as in the wide printf of Windows;
        // every other "%s" takes wide text.
        if (conv.length == Conversion::Length::kShort) {
          const char* s = va_arg(args, const char*);
          EmitText(conv, s == nullptr ? u"(null)" : Utf8ToUtf16(s), &out);
        } else {
          const char16_t* s = va_arg(args, const char16_t*);
          // The text is measured to its NUL before the precision cuts it, so it needs the NUL even
          // under "%.3s".
          EmitText(conv, s == nullptr ? std::u16string_view(u"(null)") : std::u16string_view(s),
                   &out);
        }
        ++p;
        break;
      }
      case u'%':
        // Flags and width are dropped: "%5%" gives a single '%'.
        out.push_back(u'%');
        ++p;
        break;
      default:
        // Unknown or cut-off conversion: copy the text as it stands. No
        // argument is consumed, so the following ones stay aligned.
        if (conversion != 0) ++p;
        // At the end of the format p stays on the NUL, so the loop stops; "100%" comes out
        // unchanged.
        out.append(start, p);
        break;
    }
  }
  return out;
}

std::u16string FormatW(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = FormatWV(format, args);
  va_end(args);
  return out;
}

std::u16string ToWide(long long value) {
  const std::string digits = std::to_string(value);
  // Widening unit by unit is enough because the digits and the minus sign are ASCII.
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace platform
