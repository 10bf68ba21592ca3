// Signing of request parameters: the worked example, the decoding and sorting
// edge cases, and the percent-encoding of values that the signature sees
// through.
#include "net/request_signing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/text.h"
#include "support/md5.h"

namespace tolvid {
namespace {

std::string Sign(const std::u16string& text, const std::u16string& key) {
  return platform::Utf16ToUtf8(FormatSignature(SignText(text, key)));
}

TEST(SignText, WorkedExampleSortsTokensByNameAndAppendsKey) {
  EXPECT_EQ(Sign(u"method=Exp.getUserExp&zid=7&app=tolv", u"k3y"),
            Md5Hex("app=tolvmethod=Exp.getUserExpzid=7k3y"));
}

TEST(SignText, EdgeCasesSignTheDecodedSortedConcatenation) {
  struct Case {
    const char16_t* text;
    const char* signed_bytes;  // what is digested before the key
  } cases[] = {
      // A leading "&" gives an empty first token that sorts first.
      {u"&zid=1&level=3", "level=3zid=1"},
      // Escapes are decoded per token; "+" stays "+".
      {u"name=%41b&x=a+b", "name=Abx=a+b"},
      // app sorts before appkey because "=" sorts before "k".
      {u"appkey=x&app=tolv", "app=tolvappkey=x"},
      // A trailing "&" gives an empty last token.
      {u"b=1&a=2&", "a=2b=1"},
      // "%" before a non-hex character keeps it, lower-cased.
      {u"v=%ZZ", "v=%zZ"},
      // A "%" with at most one digit at the end is dropped.
      {u"v=1%", "v=1"},
      {u"v=1%4", "v=1"},
      // "%", one digit and a non-hex character stay as they are.
      {u"v=%4g", "v=%4g"},
      // An encoded "&" stays inside its token.
      {u"v=a%26b&u=1", "u=1v=a&b"},
      // Decoded and plain tokens sort together by their bytes.
      {u"c=x&b=%41%42&a=1&bb=%", "a=1b=ABbb=c=x"},
      // Bytes sort unsigned: UTF-8 of a non-ASCII letter sorts after ASCII.
      {u"\u00e9=1&z=2", "z=2\xc3\xa9=1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(c.text, u"K"), Md5Hex(std::string(c.signed_bytes) + "K"))
        << platform::Utf16ToUtf8(c.text);
  }
}

TEST(SignText, EmptyKeyStillSigns) { EXPECT_EQ(Sign(u"a=1", u""), Md5Hex("a=1")); }

TEST(FormatSignature, LowerCaseHexTwoDigitsPerByte) {
  Md5Digest digest{};
  for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(i * 17);
  EXPECT_EQ(FormatSignature(digest), u"00112233445566778899aabbccddeeff");
}

TEST(ScoreSignature, SignsLevelAndAccountAsOneToken) {
  EXPECT_EQ(platform::Utf16ToUtf8(ScoreSignature(3, u"1234", u"SCOREKEY")),
            Md5Hex("3|1234|SCOREKEY"));
  EXPECT_EQ(platform::Utf16ToUtf8(ScoreSignature(-1, u"", u"")), Md5Hex("-1||"));
}

// The digest of decoded tokens, sorted and joined, then the key.
std::string DigestOfTokens(std::vector<std::string> tokens, const std::string& key) {
  std::sort(tokens.begin(), tokens.end());
  std::string joined;
  for (const std::string& token : tokens) joined += token;
  return Md5Hex(joined + key);
}

// A value goes into the query with only what would break it escaped, and is
// signed as the text the service decodes from it: for a value that the query
// could carry unencoded, that is the signature of the unencoded text.
TEST(AppendParam, EncodesOnlyWhatBreaksTheQueryAndSignsTheDecodedValue) {
  struct Case {
    const char16_t* value;
    const char16_t* encoded;
    const char* decoded;      // the value as the service decodes it
    bool signs_as_unencoded;  // the unencoded text gives the same signature
  } cases[] = {
      {u"plain-1.2_3~", u"plain-1.2_3~", "plain-1.2_3~", true},
      {u"a b", u"a%20b", "a b", true},
      {u"a+b", u"a%2Bb", "a+b", true},
      {u"#1=2", u"%231%3D2", "#1=2", true},
      {u"%41b%4a", u"%41b%4a", "AbJ", true},  // valid escapes stay, signed decoded
      {u"{\"rank\":\"7\"},/?:@!$'()*;", u"{\"rank\":\"7\"},/?:@!$'()*;",
       "{\"rank\":\"7\"},/?:@!$'()*;", true},
      {u"\r\n\x7f", u"%0D%0A%7F", "\r\n\x7f", true},
      {u"\u4e2d\u00e9", u"%E4%B8%AD%C3%A9", "\xe4\xb8\xad\xc3\xa9", true},
      // Unencoded, these would split the token or lose the "%".
      {u"x&y", u"x%26y", "x&y", false},
      {u"100%", u"100%25", "100%", false},
      {u"%zz%4", u"%25zz%254", "%zz%4", false},
      {u"%4g", u"%254g", "%4g", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.value));
    EXPECT_EQ(EncodeQueryValue(c.value), c.encoded);
    std::u16string params = u"method=M";
    AppendParam(&params, u"v", c.value);
    EXPECT_EQ(params, u"method=M&v=" + std::u16string(c.encoded));
    EXPECT_EQ(Sign(params, u"K"), DigestOfTokens({"method=M", std::string("v=") + c.decoded}, "K"));
    if (c.signs_as_unencoded) {
      EXPECT_EQ(Sign(params, u"K"), Sign(u"method=M&v=" + std::u16string(c.value), u"K"));
    }
  }
}

TEST(PercentEncode, KeepsUnreservedAndEncodesEverythingElse) {
  EXPECT_EQ(PercentEncode(u"Az09-._~"), u"Az09-._~");
  EXPECT_EQ(PercentEncode(u"a b&c=d%41/\r\n"), u"a%20b%26c%3Dd%2541%2F%0D%0A");
  EXPECT_EQ(PercentEncode(u"\u00e9"), u"%C3%A9");
}

}  // namespace
}  // namespace tolvid
