// Signature checks of the member service against an independent signer.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/profile.h"
#include "service_fixture.h"

namespace mstest {
namespace {

class SigningTest : public ServiceTest {
 protected:
  std::vector<std::string> Args() const override {
    auto args = ServiceTest::Args();
    // A user whose account id has a letter and a "+", to see how escapes and
    // "+" are signed.
    args.insert(args.end(), {"--user",
                             "100000001:Q=demo-q-100000001; T=demo-t-100000001:"
                             "demo-q-100000001:demo-t-100000001",
                             "--user", "Az+9:Q=az; T=az:qaz:taz"});
    return args;
  }
};

TEST_F(SigningTest, WorkedExampleSortsDecodedTokensAndAppendsKey) {
  const std::string key = caller().Key("exp");
  const std::string params =
      "method=Exp.getUserExp&zid=100000001&app=tolv&appkey=tolv_exp_client&rand=-5&ver=1.0.0.1";
  // Sorted by bytes: "app=" before "appkey=" because "=" sorts before "k".
  const std::string expected = Md5Hex(
      "app=tolv"
      "appkey=tolv_exp_client"
      "method=Exp.getUserExp"
      "rand=-5"
      "ver=1.0.0.1"
      "zid=100000001" +
      key);
  ASSERT_EQ(Sign(params, key), expected);
  HttpReply ok = Get(Url("/index.php?" + params + "&guid=" + expected), User().cookie);
  ASSERT_TRUE(ok.is_json) << ok.body;
  EXPECT_EQ(ok.json["errno"].asInt(), 0) << ok.body;
  EXPECT_EQ(ok.json["guid"].asString(), expected);
  // Upper-case hex digits are the same signature.
  std::string upper = expected;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(Get(Url("/index.php?" + params + "&guid=" + upper), User().cookie).json["errno"], 0);

  // Any change of a signed token, or the wrong key, is refused.
  const std::string tampered =
      "method=Exp.getUserExp&zid=100000001&app=tolv&appkey=tolv_exp_client&rand=-6&ver=1.0.0.1";
  EXPECT_EQ(
      Get(Url("/index.php?" + tampered + "&guid=" + expected), User().cookie).json["errno"].asInt(),
      1002);
  EXPECT_EQ(Get(Url("/index.php?" + params + "&guid=" + Sign(params, caller().Key("task"))),
                User().cookie)
                .json["errno"]
                .asInt(),
            1002);
  EXPECT_EQ(Get(Url("/index.php?" + params), User().cookie).json["errno"].asInt(), 1002);
}

TEST_F(SigningTest, EscapesAreDecodedPerTokenAndPlusIsKept) {
  User letters;
  letters.zid = "%41z+9";  // sent escaped; the service sees "Az+9"
  letters.cookie = "Q=az; T=az";
  Caller escaped(runner_, letters);
  HttpReply reply = escaped.Call("Exp.getUserExp");
  EXPECT_EQ(reply.json["errno"].asInt(), 0) << reply.body;

  // Signing the escape as written (not decoded) is refused.
  const std::string raw =
      "method=Exp.getUserExp&zid=%41z+9&app=tolv&appkey=tolv_exp_client&rand=1&ver=1.0.0.1";
  EXPECT_EQ(Get(Url("/index.php?" + raw + "&guid=" +
                    Md5Hex("app=tolvappkey=tolv_exp_clientmethod=Exp."
                           "getUserExprand=1ver=1.0.0.1zid=%41z+9" +
                           escaped.Key("exp"))),
                letters.cookie)
                .json["errno"]
                .asInt(),
            1002);

  // The odd escapes of a profile value: "%Z" becomes "%z", a lone "%4" before
  // a non-digit stays, a "%" at the end is dropped.
  Caller demo = caller();
  ASSERT_EQ(demo.Call("Profile.addUserProfile").json["errno"], 0);
  HttpReply set =
      demo.Call("Profile.setUserProfile", {{"profile", "%7B%22k%22%3A%22a%Zb%4x%22%7D%"}});
  ASSERT_EQ(set.json["errno"].asInt(), 0) << set.body;
  HttpReply get = demo.Call("Profile.getUserProfile");
  EXPECT_EQ(get.json["data"]["k"].asString(), "a%zb%4x");
}

TEST_F(SigningTest, ScoreQueryStartsWithAnEmptyTokenAndCarriesTheSign) {
  const std::string key = IniValue(runner_.deploy_config(), "keys", "score");
  ASSERT_EQ(key.size(), 36u);
  const User user;
  const std::string sign = Md5Hex("3|" + user.zid + "|" + key);
  const std::string params =
      "&zid=" + user.zid + "&app=tolv&appkey=tolv90&rand=7&ver=1.0.0.1&level=3&sign=" + sign;
  // The leading empty token adds nothing.
  ASSERT_EQ(Sign(params, key), Sign(params.substr(1), key));
  HttpReply ok = Get(Url("/score?" + params + "&guid=" + Sign(params, key)), user.cookie);
  EXPECT_EQ(ok.json["errno"].asInt(), 0) << ok.body;
  EXPECT_TRUE(ok.json["data"]["score"].isInt());

  const std::string bad_sign =
      "&zid=" + user.zid + "&app=tolv&appkey=tolv90&rand=7&ver=1.0.0.1&level=4&sign=" + sign;
  EXPECT_EQ(Get(Url("/score?" + bad_sign + "&guid=" + Sign(bad_sign, key)), user.cookie)
                .json["errno"]
                .asInt(),
            1002);
  // The score read needs the cookie.
  EXPECT_EQ(Get(Url("/score?" + params + "&guid=" + Sign(params, key))).json["errno"].asInt(),
            1003);
}

TEST_F(SigningTest, CookieValuesFollowTheGuidOutsideTheSignature) {
  Control("config?demand_cookie_params=1");
  const Caller demo = caller();
  EXPECT_EQ(demo.Call("Exp.getUserExp").json["errno"].asInt(), 1101);
  const std::string cookies = "&qc=" + User().q + "&tc=" + User().t;
  HttpReply ok = demo.Call("Exp.getUserExp", {}, cookies);
  EXPECT_EQ(ok.json["errno"].asInt(), 0) << ok.body;
  EXPECT_EQ(demo.Call("Exp.getUserExp", {}, "&qc=wrong&tc=" + User().t).json["errno"].asInt(),
            1003);
  // Nothing else may follow the guid.
  EXPECT_EQ(demo.Call("Exp.getUserExp", {}, cookies + "&x=1").json["errno"].asInt(), 1002);
}

TEST_F(SigningTest, AppkeyPathAndCookieMustFitTheCall) {
  const Caller demo = caller();
  const std::string exp_query = demo.Query("Exp.getUserExp", {});
  // Proxy form of the second attempt, and the wrong service's proxy path.
  EXPECT_EQ(Get(Url("/wanted/proxy/tolv/exp/index.php?" + exp_query), User().cookie)
                .json["errno"]
                .asInt(),
            0);
  EXPECT_EQ(Get(Url("/wanted/proxy/tolv/task/index.php?" + exp_query), User().cookie)
                .json["errno"]
                .asInt(),
            1004);
  EXPECT_EQ(Get(Url("/?" + exp_query), User().cookie).json["errno"].asInt(), 1004);
  const std::string ver_query = demo.Query("Publish.getVer", {{"force", "1"}});
  EXPECT_EQ(Get(Url("/wanted/proxy/tolv/popup/?" + ver_query), User().cookie).json["errno"].asInt(),
            0);
  // No cookie, another user's cookie.
  EXPECT_EQ(Get(Url("/index.php?" + exp_query)).json["errno"].asInt(), 1003);
  EXPECT_EQ(Get(Url("/index.php?" + exp_query), "Q=az; T=az").json["errno"].asInt(), 1003);
  // A product key without keys is refused.
  Caller other(runner_, User(), "zzz");
  EXPECT_EQ(other.Call("Exp.getUserExp").json["errno"].asInt(), 1002);
}

// One settings file serves the library and the service: a hand-edited file is
// read by the service exactly as the library's ini reader reads it (a ";"
// inside a value, quotes, repeated keys and sections, a byte-order mark).
TEST(SettingsFileTest, ServiceUsesTheKeysTheLibraryReads) {
  const std::string path = vektest::TempRoot() + "/hand_edited.ini";
  {
    std::ofstream out(path, std::ios::binary);
    out << "\xEF\xBB\xBF; edited by hand\n"
           "[Keys.TOLV]\n"
           "exp = \"0123456789abcdef0123456789abcdef\"   \n"
           "exp=ffffffffffffffffffffffffffffffff\n"
           "task=0000000000000000;1111111111111111 ; not a comment\n"
           "[unclosed\n"
           "priv=22222222222222222222222222222222\n"
           "[keys.tolv]\n"
           "track=33333333333333333333333333333333\n"
           "[keys]\n"
           "score=AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\n";
  }
  vektest::MemberServiceRunner service;
  ASSERT_TRUE(service.Start({"--deploy-config", path, "--tasks", "3", "--privileges", "3"}));
  const User user;
  const auto call = [&](const std::string& method, const std::string& appkey,
                        const std::string& params, const std::string& key) {
    const std::string query = "method=" + method + "&zid=" + user.zid +
                              "&app=tolv&appkey=" + appkey + "&rand=1&ver=1.0.0.1" + params;
    return Get(service.base_url() + "/index.php?" + query + "&guid=" + Sign(query, key),
               user.cookie)
        .json["errno"]
        .asInt();
  };
  const std::u16string file(path.begin(), path.end());
  const auto library_key = [&file](const char16_t* service) {
    const std::u16string key =
        platform::GetPrivateProfileString(u"keys.tolv", service, u"", 512, file);
    return std::string(key.begin(), key.end());
  };
  ASSERT_EQ(library_key(u"exp"), "0123456789abcdef0123456789abcdef");
  ASSERT_EQ(library_key(u"task"), "0000000000000000;1111111111111111 ; not a comment");
  ASSERT_EQ(library_key(u"priv"), "22222222222222222222222222222222");
  ASSERT_EQ(library_key(u"track"), "");  // the second section of the name is not read
  EXPECT_EQ(call("Exp.getUserExp", "tolv_exp_client", "", library_key(u"exp")), 0);
  EXPECT_EQ(
      call("Task.getUserTasksState", "tolv_task_client", "&taskids=1001", library_key(u"task")), 0);
  EXPECT_EQ(
      call("Privilege.getUserPrivileges", "tolv_priv_client", "&pids=5001", library_key(u"priv")),
      0);
  // No key for the service: refused whichever key signs it.
  EXPECT_EQ(call("Track.getUserTrack", "tolv_track_client", "&trackid=1002", ""), 1002);
  EXPECT_EQ(call("Track.getUserTrack", "tolv_track_client", "&trackid=1002",
                 "33333333333333333333333333333333"),
            1002);
}

}  // namespace
}  // namespace mstest
