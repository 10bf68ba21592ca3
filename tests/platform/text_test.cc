/*
 * Checks the conversions between UTF-8 and UTF-16, ASCII-only case folding, copies into fixed
 * arrays and the printf-like formatters against literal expected results. Ill-formed input is
 * expected to give U+FFFD, never an error, so the decoder tests also fix how many replacements a
 * broken sequence yields. One test runs both converters back to back over the whole code space,
 * which covers the values that the tables leave out. The tests share no state and can run in any
 * order.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

struct Utf8Case {
  // Printed when the case fails. The bytes are a std::string because one case holds a NUL, which a
  // plain pointer would cut short.
  const char* name;
  std::string bytes;
  std::u16string expected;
};

TEST(Utf8ToUtf16, WellFormedAndIllFormedSequences) {
  // A broken sequence gives one U+FFFD for its longest prefix that could still have become valid.
  // E2 82 at the end is such a prefix and gives one; in E0 80 AF the 80 can't follow E0, so each
  // byte gives its own.
  const Utf8Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E",
       u"\u00E9\u20AC\U0001D11E"},
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"never-valid bytes", "\xFE\xFF", u"\uFFFD\uFFFD"},
      {"cut at end", "ok\xE2\x82", u"ok\uFFFD"},
      {"cut before ascii",
       "\xF0\x9D\x84"
       "A",
       u"\uFFFD"
       u"A"},
      {"embedded NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.expected) << c.name;
  }
}

TEST(Utf16ToUtf8, LoneSurrogatesBecomeReplacement) {
  const std::u16string high_alone = u"a" + std::u16string(1, char16_t(0xD834)) + u"b";
  const std::u16string low_alone = std::u16string(1, char16_t(0xDD1E));
  const std::u16string reversed = {char16_t(0xDD1E), char16_t(0xD834)};
  const std::u16string high_at_end = {u'x', char16_t(0xD834)};
  EXPECT_EQ(Utf16ToUtf8(high_alone),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf16ToUtf8(low_alone), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(high_at_end), "x\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001D11E\u20AC"), "\xF0\x9D\x84\x9E\xE2\x82\xAC");
}

TEST(Utf8ToUtf16, EveryScalarValueRoundTrips) {
  std::u16string all;
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    // Surrogates are no scalar values; they would come back as U+FFFD and break the comparison.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      all.push_back(static_cast<char16_t>(cp));
    } else {
      // U+1D11E less 0x10000 is 0xD11E: its upper bits, 0x34, give D834 and its lower ten, 0x11E,
      // give DD1E.
      all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(all)), all);
}

TEST(AsciiFolding, FoldsOnlyAscii) {
  EXPECT_EQ(platform::AsciiLower(std::u16string_view(u"TolV-\u00C4Z")), u"tolv-\u00C4z");
  EXPECT_EQ(platform::AsciiUpper(std::string_view("tolv-\xC3\xA4z")), "TOLV-\xC3\xA4Z");
  EXPECT_TRUE(platform::EqualsNoCase(u"App Paths", u"APP PATHS"));
  EXPECT_FALSE(platform::EqualsNoCase(u"\u00C4", u"\u00E4"));  // not ASCII: not folded
  EXPECT_LT(platform::CompareNoCase(u"abc", u"ABD"), 0);
  EXPECT_GT(platform::CompareNoCase(u"abcd", u"ABC"), 0);
  // Letters fold to lower case, so '_' (0x5F) sorts before every letter.
  EXPECT_LT(platform::CompareNoCase(std::string_view("_"), std::string_view("A")), 0);
  // Code units above 0x7FFF compare as unsigned.
  EXPECT_GT(platform::CompareNoCase(u"\uFFFF", u"a"), 0);
}

TEST(FixedArrays, CopyCutsAndZeroFillsLengthIsBounded) {
  char16_t array[6];
  // The filler shows which elements the copy wrote; zeros left from before would hide a missing
  // fill.
  std::fill(std::begin(array), std::end(array), u'#');
  platform::CopyToArray(u"abcdefgh", array, 6);
  EXPECT_EQ(std::u16string(array, 6), std::u16string(u"abcde\0", 6));
  // The array still holds "abcde" here, so the zeros after "ab" prove that the rest is cleared and
  // not just terminated.
  platform::CopyToArray(u"ab", array, 6);
  EXPECT_EQ(std::u16string(array, 6), std::u16string(u"ab\0\0\0\0", 6));
  const char16_t unterminated[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(platform::BoundedLength(unterminated, 3), 3u);
  EXPECT_EQ(platform::BoundedLength(u"xy", 10), 2u);
  EXPECT_EQ(platform::BoundedLength(nullptr, 10), 0u);
}

TEST(FormatW, Conversions) {
  using platform::FormatW;
  EXPECT_EQ(FormatW(u"method=%s&uid=%d&n=%u", u"Exp.getUserExp", -42, 4000000000u),
            u"method=Exp.getUserExp&uid=-42&n=4000000000");
  EXPECT_EQ(FormatW(u"[%.4d]%4d-%02d-%02d %03d", 812, 2024, 4, 3, 42), u"[0812]2024-04-03 042");
  EXPECT_EQ(FormatW(u"%02x%02x%02X", 0x0a, 0xff, 0xab), u"0affAB");
  EXPECT_EQ(FormatW(u"[%-5s][%5s][%.2s]", u"ab", u"ab", u"abc"), u"[ab   ][   ab][ab]");
  // A null string prints as "(null)", %hs decodes its bytes as UTF-8, and %c takes a UTF-16 code
  // unit.
  EXPECT_EQ(FormatW(u"%s|%hs|%c", static_cast<const char16_t*>(nullptr), "\xC3\xA9", 0x20AC),
            u"(null)|\u00E9|\u20AC");
  EXPECT_EQ(FormatW(u"%ld %lld %zu", -5L, -9000000000LL, size_t{7}), u"-5 -9000000000 7");
  EXPECT_EQ(FormatW(u"%+d % d %05d %-4d|", 3, 3, -42, 7), u"+3  3 -0042 7   |");
  // Each star takes an int ahead of the value: width 4 then 9, precision 1 then the string.
  EXPECT_EQ(FormatW(u"%*d|%.*s", 4, 9, 1, u"xyz"), u"   9|x");
  // The magnitude of INT32_MIN doesn't fit in an int, so negating it as one would overflow.
  EXPECT_EQ(FormatW(u"%d", INT32_MIN), u"-2147483648");
  // Zero with precision 0 prints no digits at all.
  EXPECT_EQ(FormatW(u"100%% %.0d|", 0), u"100% |");
}

TEST(FormatW, UnknownAndCutConversionsAreCopiedWithoutTakingArguments) {
  using platform::FormatW;
  // The unknown %q leaves 5 in place for the %d after it.
  EXPECT_EQ(FormatW(u"%q %d", 5), u"%q 5");
  EXPECT_EQ(FormatW(u"end %"), u"end %");
  EXPECT_EQ(FormatW(u"%5"), u"%5");
}

TEST(Format, EightBitTextOfAnyLength) {
  const std::string long_text(1000, 'x');
  const std::string out = platform::Format("<%s:%d>", long_text.c_str(), 7);
  EXPECT_EQ(out, "<" + long_text + ":7>");
  EXPECT_EQ(platform::Format("%02x", 5), "05");
  EXPECT_EQ(platform::ToWide(-123456789012LL), u"-123456789012");
}

}  // namespace
