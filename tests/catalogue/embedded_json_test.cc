// The embedded-text reader against the JSON library: every text it takes
// means the same as the library's value of it; the texts it refuses (and
// leaves to the library) are the ones outside its subset.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/client_settings_reader.h"
#include "catalogue/embedded_json.h"
#include "embedded_json_compare.h"
#include "net/json_reply.h"

namespace tolvid {
namespace {

TEST(EmbeddedJson, TakesStrictTextsWithTheLibrarysMeaning) {
  for (const char* text : {
           R"({})",
           R"([])",
           R"("s")",
           R"(0)",
           R"(-0.5)",
           R"(true)",
           R"(null)",
           R"({"a":"b","c":{"d":["e",1,false,null,{}]}})",
           " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : \"\" } \n",
           R"({"k":"\"\\\/\b\f\n\r\t"})",            // the simple escapes
           R"({"k\n":"v","k":"first","k":"last"})",  // a repeated name: the last
           "{\"bytes\":\"\xff\xfe\xc3\xa9\"}",       // bytes as they stand
           R"({"n":123456789012345,"m":-1.25})",
       }) {
    CEmbeddedJson json;
    ASSERT_TRUE(json.Parse(text)) << text;
    Json::Value value;
    ASSERT_TRUE(ParseJson(text, &value)) << text;
    EXPECT_TRUE(cattest::SameAs(json, json.root(), value)) << text;
  }
}

TEST(EmbeddedJson, RefusesWhatItLeavesToTheLibrary) {
  for (const char* text : {
           "",
           " ",
           "{",
           R"({"a":1,})",
           R"([1,])",
           R"({"a":1} x)",
           R"({"a":1}/*c*/)",
           R"({"a":"\u00e9"})",
           "{\"a\":\"\x01\"}",
           R"({"a":1e5})",
           R"({"a":01})",
           R"({"a":1234567890123456})",
           R"({"a":.5})",
           R"({"a":-})",
           R"({"a":tru})",
           R"({"a":truex})",
           R"({a:1})",
           R"({'a':1})",
           "\xef\xbb\xbf{}",
           R"({"a":"\x"})",
           R"({"a" 1})",
           R"(["a" "b"])",
       }) {
    CEmbeddedJson json;
    EXPECT_FALSE(json.Parse(text)) << text;
    EXPECT_EQ(json.root(), nullptr) << text;
  }
  // Arrays nested 66 deep are refused, 65 (64 below the root) taken.
  std::string deep(66, '[');
  deep += std::string(66, ']');
  CEmbeddedJson json;
  EXPECT_FALSE(json.Parse(deep));
  EXPECT_TRUE(json.Parse(deep.substr(1, 130)));
}

TEST(EmbeddedJson, TextsOutsideTheSubsetAreReadByTheLibrary) {
  // Escapes, comments and trailing commas take the library's path and give
  // the same fields as a plain text would.
  struct Case {
    const char* text;
    const char16_t* plugin;
  } cases[] = {
      {R"({"plugin":"p\u00e9"})", u"p\u00e9"},
      {R"({"plugin":"p" /* note */})", u"p"},
      {R"({"plugin":"p","index":1e3})", u"p"},
      {R"({"plugin" 1})", u""},
  };
  for (const Case& c : cases) {
    ClientExtension client;
    ReadExtendsClient(c.text, &client);
    EXPECT_EQ(client.plugin, c.plugin) << c.text;
  }
}

}  // namespace
}  // namespace tolvid
