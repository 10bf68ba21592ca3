// Reading service replies: the bounded parse, the errno of every JSON kind,
// and the numeric conversions that never throw or overflow.
#include "net/json_reply.h"

#include <gtest/gtest.h>

#include <string>

#include "net/get_user_score.h"

namespace tolvid {
namespace {

// A failed parse is reported with its text but does not end the test, so callers go on with
// whatever root holds.
Json::Value Parse(const std::string& text) {
  Json::Value root;
  EXPECT_TRUE(ParseJson(text, &root)) << text;
  return root;
}

// The 1001 closed brackets are well-formed JSON, so their refusal rests on nesting depth, while
// the 5000 braces are also unclosed. The last entry shows that stray text before the root is
// refused, although the next test accepts it behind the root.
TEST(ParseJson, RefusesBadInputWithoutThrowing) {
  const std::string bad[] = {
      "",
      "<html><body>500</body></html>",
      "{\"errno\":0,\"data\":{\"exp\":1",  // truncated
      std::string(1001, '[') + std::string(1001, ']'),
      std::string(5000, '{'),
      "; {\"a\":1}",
  };
  for (const std::string& text : bad) {
    Json::Value root;
    EXPECT_FALSE(ParseJson(text, &root)) << text.substr(0, 40);
  }
}

TEST(ParseJson, IgnoresWhatFollowsACompleteRootValue) {
  // The tail with a NUL is built with an explicit length of 5, since otherwise the string would
  // end before its first character.
  const std::string tails[] = {
      "",
      "\n",
      "\r\n",
      ";",
      ";\n",
      "}",
      "\n<script>done();</script>",
      " var x = [1,",
      std::string("\0junk", 5),
  };
  for (const std::string& tail : tails) {
    Json::Value root = Parse("{\"errno\":0,\"data\":[1,2]}" + tail);
    EXPECT_EQ(ReadErrno(root), 0) << tail;
    EXPECT_EQ(root["data"].size(), 2u) << tail;
  }
  // A long tail is not read.
  EXPECT_TRUE(Parse("[7]" + std::string(1 << 20, '#')).isArray());
}

TEST(ParseJson, AcceptsInvalidUtf8InsideStrings) {
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" would
  // become part of it. Each of the two invalid bytes turns into its own U+FFFD.
  Json::Value root = Parse(
      "{\"s\":\"a\xff\xfe"
      "b\"}");
  std::u16string text;
  ASSERT_TRUE(ReadString(Member(root, "s"), &text));
  EXPECT_EQ(text, u"a\ufffd\ufffdb");
}

// Records, data files and segments end a text at its first NUL, so a text
// read with one would change once saved and loaded again.
TEST(ReadString, EndsAtTheFirstNul) {
  using namespace std::string_literals;
  // The first body spells the NUL as a JSON escape, the second holds the raw byte. The s suffix
  // keeps the text behind that byte, which a plain literal conversion would drop.
  for (const std::string& body : {"{\"s\":\"ab\\u0000cd\"}"s, "{\"s\":\"ab\0cd\"}"s}) {
    std::u16string text;
    ASSERT_TRUE(ReadString(Member(Parse(body), "s"), &text)) << body;
    EXPECT_EQ(text, u"ab") << body;
  }
}

// Strings give their leading number, so " -12abc" is -12, and fractions lose their decimals, so
// 2.9 is 2. Null, arrays and objects count as 0. Large values clamp instead of wrapping:
// 4294967296 cut to 32 bits would be 0, the same as no error number at all.
TEST(ReadErrno, EveryKindGivesItsClampedValue) {
  struct Case {
    const char* body;
    int32_t errno_value;
  } cases[] = {
      {"{}", 0},
      {"{\"errno\":null}", 0},
      {"{\"errno\":0}", 0},
      {"{\"errno\":1101}", 1101},
      {"{\"errno\":\"1101\"}", 1101},
      {"{\"errno\":\" -12abc\"}", -12},
      {"{\"errno\":\"abc\"}", 0},
      {"{\"errno\":true}", 1},
      {"{\"errno\":2.9}", 2},
      {"{\"errno\":0.5}", 0},
      {"{\"errno\":[1]}", 0},
      {"{\"errno\":{\"a\":1}}", 0},
      {"{\"errno\":1e300}", 2147483647},
      {"{\"errno\":-1e300}", -2147483647 - 1},
      {"{\"errno\":9223372036854775808}", 2147483647},
      {"{\"errno\":4294967296}", 2147483647},
      {"{\"errno\":\"99999999999999999999\"}", 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadErrno(Parse(c.body)), c.errno_value) << c.body;
}

// Unlike ReadErrno, this neither clamps nor reads strings: 2147483648 and "5" are both absent.
// Fractions are cut towards zero, so -12.9 gives -12.
TEST(ReadNumeric, OutOfRangeCountsAsAbsent) {
  struct Case {
    const char* value;
    bool present;
    int32_t result;
  } cases[] = {
      {"7", true, 7},           {"-7", true, -7},
      {"12.9", true, 12},       {"-12.9", true, -12},
      {"true", true, 1},        {"false", true, 0},
      {"\"5\"", false, 0},      {"null", false, 0},
      {"[]", false, 0},         {"2147483647", true, 2147483647},
      {"2147483648", false, 0}, {"-2147483649", false, 0},
      {"1e300", false, 0},      {"9223372036854775808", false, 0},
  };
  for (const Case& c : cases) {
    Json::Value root = Parse(std::string("{\"v\":") + c.value + "}");
    // The start value shows that an absent number leaves the output untouched.
    int32_t out = -99;
    EXPECT_EQ(ReadNumeric(Member(root, "v"), &out), c.present) << c.value;
    EXPECT_EQ(out, c.present ? c.result : -99) << c.value;
  }
}

// A number written as 3.0 is refused although its value is whole, and 3000000000 is refused
// because it exceeds 32 signed bits.
TEST(ReadSignedInt, OnlyIntegersWithoutFraction) {
  Json::Value root = Parse("{\"i\":3,\"r\":3.0,\"s\":\"3\",\"b\":true,\"big\":3000000000}");
  int32_t out = -1;
  EXPECT_TRUE(ReadSignedInt(Member(root, "i"), &out));
  EXPECT_EQ(out, 3);
  // "missing" makes Member() return null, so the reader has to accept a null pointer.
  for (const char* name : {"r", "s", "b", "big", "missing"}) {
    EXPECT_FALSE(ReadSignedInt(Member(root, name), &out)) << name;
  }
}

// Scores stay within 0 and 2147483647: -5 becomes 0 and 3000000000 becomes the maximum, where
// ReadNumeric would call it absent. A boolean counts as present but scores 0, even for true.
TEST(ReadScoreValue, ClampsAndTruncates) {
  struct Case {
    const char* value;
    bool present;
    int32_t score;
  } cases[] = {
      {"-5", true, 0},
      {"12.9", true, 12},
      {"-3.5", true, 0},
      {"true", true, 0},
      {"\"40\"", false, 0},
      {"[1]", false, 0},
      {"3000000000", true, 2147483647},
      {"18446744073709551615", true, 2147483647},
      {"1e300", true, 2147483647},
      {"250", true, 250},
  };
  for (const Case& c : cases) {
    Json::Value root = Parse(std::string("{\"v\":") + c.value + "}");
    int32_t out = -99;
    EXPECT_EQ(ReadScoreValue(Member(root, "v"), &out), c.present) << c.value;
    // For an absent score the test makes no demand on the output.
    if (c.present) {
      EXPECT_EQ(out, c.score) << c.value;
    }
  }
}

// The second lookup asks an array for a named member, which must give null. The size check shows
// that looking up a missing name did not add it.
TEST(Member, NeverInsertsAndIgnoresNonObjects) {
  const Json::Value root = Parse("{\"a\":[1,2]}");
  EXPECT_EQ(Member(root, "missing"), nullptr);
  EXPECT_EQ(Member(*Member(root, "a"), "x"), nullptr);
  EXPECT_EQ(root.size(), 1u);
}

}  // namespace
}  // namespace tolvid
