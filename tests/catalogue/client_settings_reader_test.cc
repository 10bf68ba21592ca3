// The client settings readers: strings only (numbers and other kinds are
// skipped), flags exactly 1, atoi numbers, the nested parameter objects read
// only behind their flags, the five actions and their case-blind names, and
// the privilege button settings with the show condition written back.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/client_settings_reader.h"

namespace tolvid {
namespace {

// The result is expected to be 0 for every text passed in, including those that are not objects,
// so callers cannot tell from it whether anything was read.
ClientExtension Extension(const std::string& text) {
  ClientExtension c;
  EXPECT_EQ(ReadExtendsClient(text, &c), 0);
  return c;
}

TEST(ExtendsClient, FlagsNumbersAndIconParams) {
  // A flag must be a string whose atoi value is exactly 1. The number 1 is skipped, "2" counts as
  // off, and " 1x" is on because atoi skips the space and stops at the x.
  EXPECT_EQ(Extension(R"({"needshowicon":"1"})").needshowicon, 1);
  EXPECT_EQ(Extension(R"({"needshowicon":1})").needshowicon, 0);
  EXPECT_EQ(Extension(R"({"needshowicon":"2"})").needshowicon, 0);
  EXPECT_EQ(Extension(R"({"needshowicon":" 1x"})").needshowicon, 1);

  const ClientExtension on =
      Extension(R"({"plugin":"p","plugin_subpath":"s","family":"f","ext":"e","needshowicon":"1",)"
                R"("tolviconparam":{"index":"abc","finishicon":"fi","icon_prompt_tip":"t",)"
                R"("priv_exe_path":"bin/x","unfinishtip":5}})");
  EXPECT_EQ(on.plugin, u"p");
  EXPECT_EQ(on.plugin_subpath, u"s");
  EXPECT_EQ(on.family, u"f");
  EXPECT_EQ(on.ext, u"e");
  // The default is -1, so this 0 shows that the text was read and not skipped.
  EXPECT_EQ(on.index, 0);  // atoi of "abc"
  EXPECT_EQ(on.finishicon, u"fi");
  EXPECT_EQ(on.icon_prompt_tip, u"t");
  EXPECT_EQ(on.priv_exe_path, u"bin/x");
  // The number 5 is skipped, and the text stays empty.
  EXPECT_EQ(on.unfinishtip, u"");

  // Without the flag the icon parameters are not read.
  const ClientExtension off = Extension(R"({"tolviconparam":{"index":"3","finishicon":"fi"}})");
  // The parameters are there but "needshowicon" is not, so even a valid "3" leaves the default.
  EXPECT_EQ(off.index, -1);
  EXPECT_EQ(off.finishicon, u"");
}

// The records and data files that carry a setting end it at its first NUL.
TEST(ExtendsClient, TextsEndAtTheirFirstNul) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL inside the string; a plain literal would end the text right after
  // the p. The next check reaches the same cut through a JSON escape, where the NUL appears only
  // once the text is decoded.
  EXPECT_EQ(Extension("{\"plugin\":\"p\0q\"}"s).plugin, u"p");
  EXPECT_EQ(Extension(R"({"plugin":"p\u0000q"})").plugin, u"p");
}

// An empty text, an array, a string, an object without its closing brace and a null all leave the
// defaults. The cut-off object matters most: its complete "plugin" member must not be taken.
TEST(ExtendsClient, TextThatIsNotAnObjectChangesNothing) {
  for (const char* text : {"", "[1]", "\"x\"", "{\"plugin\":\"p\"", "null"}) {
    const ClientExtension c = Extension(text);
    EXPECT_EQ(c.plugin, u"") << text;
    EXPECT_EQ(c.index, -1) << text;
  }
  // Text after a complete object is ignored, as for every reply.
  EXPECT_EQ(Extension("{\"plugin\":\"p\"} x").plugin, u"p");
}

// Holds the reader's result beside the two texts it may rewrite in place and the settings it
// fills.
struct TargetResult {
  int32_t result;
  std::u16string target;
  std::u16string url;
  ClientExtension client;
};

TargetResult Target(const std::string& url_json) {
  // The url starts as a marker no test passes in, so a url left alone ("<url>") can be told from
  // one that was emptied.
  TargetResult r{0, u"json", u"<url>", {}};
  r.result = ReadTargetJson(&r.target, url_json, &r.url, &r.client);
  return r;
}

TEST(TargetJson, ActionNamesAndUrls) {
  const TargetResult open =
      Target(R"({"target":"OPEN_URL","urlparam":"/member/7","needfinishtogetprofile":"1"})");
  // The result is 1 for a known action name and 0 when the name is missing or unknown.
  EXPECT_EQ(open.result, 1);
  EXPECT_EQ(open.target, u"OPEN_URL");
  EXPECT_EQ(open.url, u"/member/7");
  EXPECT_EQ(open.client.needfinishtogetprofile, 1);

  const TargetResult no_target = Target(R"({"urlparam":"/x"})");
  EXPECT_EQ(no_target.result, 0);
  EXPECT_EQ(no_target.target, u"json");
  // Without a target the reader stops before it touches the url, and an empty target acts the same
  // way.
  EXPECT_EQ(no_target.url, u"<url>");

  const TargetResult empty_target = Target(R"({"target":"","urlparam":"/x"})");
  EXPECT_EQ(empty_target.url, u"<url>");

  const TargetResult unknown = Target(R"({"target":"no_such","urlparam":"/x"})");
  EXPECT_EQ(unknown.result, 0);
  EXPECT_EQ(unknown.target, u"json");
  // An unknown name keeps the old target but empties the url, so a result of 0 does not mean that
  // both texts are unchanged.
  EXPECT_EQ(unknown.url, u"");

  EXPECT_EQ(Target("not json").url, u"<url>");
}

TEST(TargetJson, OpenWindowReadsItsMembers) {
  const TargetResult r = Target(
      R"({"target":"open_wnd_url","urlparam":"/w","finishparam":"f","unfinishparam":"u",)"
      R"("wndwidth":"640","wndheight":480,"title":"T","needfinishtask":"0","needshowicon":"1",)"
      R"("tolviconparam":{"index":"4","icon_prompt_tip":"not read here"}})");
  EXPECT_EQ(r.target, u"open_wnd_url");
  EXPECT_EQ(r.url, u"/w");
  // This action has no fields of its own for some members: "finishparam" lands in updateid,
  // "unfinishparam" in sectionid and "title" in productname. Since "instsoft" fills updateid too,
  // its meaning depends on the action.
  EXPECT_EQ(r.client.updateid, u"f");
  EXPECT_EQ(r.client.sectionid, u"u");
  EXPECT_EQ(r.client.wndwidth, 640);
  EXPECT_EQ(r.client.wndheight, 0);  // a JSON number is skipped
  EXPECT_EQ(r.client.productname, u"T");
  EXPECT_EQ(r.client.needfinishtask, 0);
  EXPECT_EQ(r.client.index, 4);
  // An action reads "index" from the icon parameters but not this text, which only
  // "extends_client" fills.
  EXPECT_EQ(r.client.icon_prompt_tip, u"");
}

// "instsoft" reads "commdownparam" without a flag, while "vekPRIV" needs "needinstallsoft" for it.
// In both, "runexeparam" counts only when "needrunexe" is on.
TEST(TargetJson, InstallAndSuitePrivilegeActions) {
  const TargetResult inst = Target(
      R"({"target":"instsoft","commdownparam":{"silent":"0","updateid":"u1","checkpath":"Vektolv|p",)"
      R"("InstallDesc":"d"},"needrunexe":"1","runexeparam":"--r"})");
  EXPECT_EQ(inst.result, 1);
  EXPECT_EQ(inst.client.silent, 0);
  EXPECT_EQ(inst.client.updateid, u"u1");
  // The url comes from "checkpath" inside "commdownparam", not from "urlparam".
  EXPECT_EQ(inst.url, u"Vektolv|p");
  EXPECT_EQ(inst.client.InstallDesc, u"d");
  EXPECT_EQ(inst.client.runexeparam, u"--r");

  // Nested parameters are read only behind their flags.
  const TargetResult gated =
      Target(R"({"target":"vekPRIV","needinstallsoft":"0","commdownparam":{"updateid":"u"},)"
             R"("needcheckver":"1","checkverparam":{"ver":"1.2.3.4"},"needrunexe":"0",)"
             R"("runexeparam":"x","needshowicon":"1","tolviconparam":{"finishtip":"ft"},)"
             R"("needactive":"1","silent":"0"})");
  // The name is kept in the mixed case it was written in, so later comparisons must ignore case.
  EXPECT_EQ(gated.target, u"vekPRIV");
  EXPECT_EQ(gated.client.updateid, u"");
  EXPECT_EQ(gated.client.ver, u"1.2.3.4");
  EXPECT_EQ(gated.client.runexeparam, u"");
  EXPECT_EQ(gated.client.finishtip, u"ft");
  EXPECT_EQ(gated.client.needactive, 1);
  EXPECT_EQ(gated.client.silent, 1);  // only "commdownparam" carries it
  // With "commdownparam" skipped there is no path to take, and the starting url is emptied rather
  // than kept.
  EXPECT_EQ(gated.url, u"");
}

// In the last row "checkselfver" is the JSON number 1, which is skipped like other numbers, so the
// flag stays 0 and the version beside it is not read.
TEST(PrivilegeSettings, SelfVersionOnlyBehindItsFlag) {
  struct Case {
    const char* text;
    int32_t check;
    const char16_t* selfver;
  } cases[] = {
      {R"({"checkselfver":"0","selfver":"1.0"})", 0, u""},
      {R"({"checkselfver":"1","selfver":"1.0"})", 1, u"1.0"},
      {R"({"checkselfver":1,"selfver":"1.0"})", 0, u""},
  };
  for (const Case& c : cases) {
    PrivilegeButtonSettings b;
    ClientExtension client;
    ReadPrivilegeSettings(c.text, &b, &client);
    EXPECT_EQ(b.checkselfver, c.check) << c.text;
    EXPECT_EQ(b.selfver, c.selfver) << c.text;
  }
}

// Both records are used for two reads in a row, so the second starts from what the first left
// behind.
TEST(PrivilegeSettings, ButtonsAndShowCondition) {
  PrivilegeButtonSettings b;
  ClientExtension client;
  client.conditionsExt = u"kept";
  ReadPrivilegeSettings(R"({"start_btn":"S","pause_btn_geted":"PG","pause_btn_unget":"PU",)"
                        R"("pause_desc_unget":"D","geted_btn":"G","show_Cond":"not an object"})",
                        &b, &client);
  EXPECT_EQ(b.start_btn, u"S");
  EXPECT_EQ(b.pause_btn_geted, u"PG");
  EXPECT_EQ(b.pause_btn_unget, u"PU");
  EXPECT_EQ(b.pause_desc_unget, u"D");
  EXPECT_EQ(b.geted_btn, u"G");
  // A "show_Cond" that is a string is ignored, and the earlier text is not cleared.
  EXPECT_EQ(client.conditionsExt, u"kept");

  ReadPrivilegeSettings(
      R"({"show_Cond":{"conditionsor" : "cid1||cid2", "conditions":[{"type":8,"level":2}]}})", &b,
      &client);
  // The condition is written anew, not copied: spaces go, member names come out sorted
  // ("conditions" before "conditionsor", "level" before "type"), and a newline ends it.
  EXPECT_EQ(client.conditionsExt,
            u"{\"conditions\":[{\"level\":2,\"type\":8}],\"conditionsor\":\"cid1||cid2\"}\n");
}

}  // namespace
}  // namespace tolvid
