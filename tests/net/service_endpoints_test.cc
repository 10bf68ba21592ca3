// The endpoint and application tables over a deployment settings file.
#include "net/service_endpoints.h"

#include <gtest/gtest.h>

#include "catalogue/active_catalogue_versions.h"
#include "net/deploy_settings.h"
#include "net/jx_task.h"
#include "net_test_env.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace tolvid {
namespace {

// Each test starts from a settings file that names h:81 and alt:82. A test that needs other
// settings writes its own file and calls UseDeploySettings again, which replaces the one installed
// here.
class EndpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::UseDeploySettings(nettest::WriteDeploySettings("h:81", "alt:82"));
  }
};

// Converts the UTF-16 result to UTF-8 so that it compares with plain string literals and a
// mismatch prints as readable text.
std::string Url(int32_t type, std::u16string_view key, bool first) {
  return platform::Utf16ToUtf8(EndpointUrl(type, key, first));
}

TEST_F(EndpointsTest, EveryTypeHasItsFirstAndSecondAttemptForm) {
  // These two versions end up in file names: "t5" gives task-t5.js for type 11 and "p6" gives
  // privilege-p6.js for type 12.
  ActiveCatalogueVersions::GetInstance().Set(u"t5", u"p6");
  // The second attempt takes one of three forms. Service calls go through /wanted/proxy/<product
  // key>/ on h:81, catalogue types 10 to 15 keep their path and move to alt:82, and types 21 and
  // 22 repeat the same URL. Types without an endpoint give an empty string for both attempts.
  struct Case {
    int32_t type;
    const char* first;
    const char* second;
  } cases[] = {
      {1, "http://h:81/index.php?", "http://h:81/wanted/proxy/tolv/exp/index.php?"},
      {3, "http://h:81/index.php?", "http://h:81/wanted/proxy/tolv/priv/index.php?"},
      {5, "http://h:81/index.php?", "http://h:81/wanted/proxy/tolv/priv/index.php?"},
      {7, "http://h:81/index.php?", "http://h:81/wanted/proxy/tolv/task/index.php?"},
      {17, "http://h:81/index.php?", "http://h:81/wanted/proxy/tolv/track/index.php?"},
      {19, "http://h:81/index.php?", "http://h:81/wanted/proxy/tolv/profile/index.php?"},
      {615, "http://h:81/?", "http://h:81/wanted/proxy/tolv/popup/?"},
      {21, "http://h:81/score?", "http://h:81/score?"},
      {22, "http://h:81/score?", "http://h:81/score?"},
      {10, "http://h:81/zucexp/tolv/2.0/ver.js", "http://alt:82/zucexp/tolv/2.0/ver.js"},
      {11, "http://h:81/zucexp/tolv/2.0/task-t5.js", "http://alt:82/zucexp/tolv/2.0/task-t5.js"},
      {12, "http://h:81/zucexp/tolv/2.0/privilege-p6.js",
       "http://alt:82/zucexp/tolv/2.0/privilege-p6.js"},
      {13, "http://h:81/zucexp/tolv/2.0/level.js", "http://alt:82/zucexp/tolv/2.0/level.js"},
      {14, "http://h:81/zucexp/tolv/2.0/percent.js", "http://alt:82/zucexp/tolv/2.0/percent.js"},
      {15, "http://h:81/zucexp/tolv/2.0/message.js", "http://alt:82/zucexp/tolv/2.0/message.js"},
      {2, "", ""},
      {614, "", ""},
      {600, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Url(c.type, u"tolv", true), c.first) << c.type;
    EXPECT_EQ(Url(c.type, u"tolv", false), c.second) << c.type;
  }
}

TEST_F(EndpointsTest, ProductKeyGoesIntoHostPatternsOnlyWhenItCanNameAHost) {
  std::string path = nettest::WriteDeploySettings("h:81", "alt:82");
  // The "exp" entry is overwritten before UseDeploySettings, so the pattern is already in the file
  // when the settings are taken up. Its %s is replaced by the product key, turning "tolv" into the
  // host tolv.exp.test:90.
  ASSERT_TRUE(platform::WritePrivateProfileString(u"hosts", u"exp", u"%s.exp.test:90",
                                                  platform::Utf8ToUtf16(path)));
  nettest::UseDeploySettings(path);
  EXPECT_EQ(Url(1, u"tolv", true), "http://tolv.exp.test:90/index.php?");
  // Put into the pattern, this key would end the host at "/" and change what the URL points to, so
  // no URL is built at all.
  EXPECT_EQ(Url(1, u"a/b@c", true), "");
  // Here the key is a path segment, not part of a host, so it is percent-encoded ("/" becomes %2F)
  // and the URL is still usable.
  EXPECT_EQ(Url(1, u"a/b", false), "http://h:81/wanted/proxy/a%2Fb/exp/index.php?");
}

TEST_F(EndpointsTest, HostWithSpaceOrControlCharacterNamesNoEndpoint) {
  // A space, a control character and DEL (0x7f), at different places in the host. In the second
  // string the colon ends the hex escape, so the character is 0x01.
  for (const char16_t* host : {u"h:81 x", u"h\x01:81", u"h:81\x7f"}) {
    std::string path = nettest::WriteDeploySettings("h:81", "alt:82");
    ASSERT_TRUE(
        platform::WritePrivateProfileString(u"hosts", u"exp", host, platform::Utf8ToUtf16(path)));
    nettest::UseDeploySettings(path);
    EXPECT_EQ(Url(1, u"tolv", true), "") << platform::Utf16ToUtf8(host);
    // The proxy form does not use the "exp" host entry, so a bad entry there spoils only the first
    // attempt.
    EXPECT_EQ(Url(1, u"tolv", false), "http://h:81/wanted/proxy/tolv/exp/index.php?");
  }
}

TEST_F(EndpointsTest, ApplicationTableByExactProductKey) {
  EXPECT_EQ(ApplicationId(1, u"tolv"), u"tolv_exp_client");
  EXPECT_EQ(ApplicationId(7, u"pel"), u"pel_task_client");
  EXPECT_EQ(ApplicationId(4, u"tolv"), u"tolv_priv_client");
  EXPECT_EQ(ApplicationId(9, u"pel"), u"pel_track_client");
  EXPECT_EQ(ApplicationId(20, u"tolv"), u"tolv_profile_client");
  // For types 21 and 615 the id is the same whatever the product: "pel" also gets the "tolv"
  // names.
  EXPECT_EQ(ApplicationId(21, u"pel"), u"tolv90");
  EXPECT_EQ(ApplicationId(615, u"pel"), u"tolv_popup_client");
  EXPECT_EQ(ApplicationId(10, u"tolv"), u"");
  EXPECT_EQ(ApplicationId(1, u"Tolv"), u"");
  // The product must be in the table even for type 615, whose id does not depend on it.
  EXPECT_EQ(ApplicationId(615, u"zz"), u"");

  EXPECT_EQ(SigningKey(1, u"tolv"), u"tolv0123456789abcdef0123456789abcd0");
  EXPECT_EQ(SigningKey(6, u"pel"), u"pel0123456789abcdef0123456789abcd1");
  EXPECT_EQ(SigningKey(22, u"tolv"), u"ABCDEFGH-1234-5678-9ABC-DEF012345678");
  EXPECT_EQ(SigningKey(615, u"tolv"), u"0123456789abcdef0123456789abcdef");
  EXPECT_EQ(SigningKey(615, u"zz"), u"");
}

TEST(DeploySettings, MissingFileGivesNoHostsAndNoKeys) {
  // A file that cannot be read is not an error for callers: they get empty strings, the same
  // answer as for an unknown type.
  nettest::UseDeploySettings("/nonexistent/tolvid_deploy.ini");
  EXPECT_EQ(EndpointUrl(1, u"tolv", true), u"");
  EXPECT_EQ(SigningKey(1, u"tolv"), u"");
}

}  // namespace
}  // namespace tolvid
