// The library driven as a host drives it: through the exported entry points
// of libvekexplogin.so, with real client windows in other processes.
#include <gtest/gtest.h>

#include <string>

#include "core_test_util.h"
#include "tolvid/tolvid.h"

namespace {

using coretest::ChildClient;
using coretest::GotLines;
using tolvid::UserAccountRecord;

constexpr char16_t kDataFolder[] = u"/tmp/some-data-folder";

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::UseStageAsInstallFolder();
    login_ = CreateExpLogin();
    ASSERT_NE(login_, nullptr);
  }

  // 1 when an instance is registered for the key (started or not): the data
  // folder value is accepted by any registered instance and by nothing else.
  int32_t Registered(const char16_t* key) {
    return login_->SetValue(key, 100, reinterpret_cast<intptr_t>(kDataFolder), 0);
  }

  tolvid::IVekExpLogin* login_ = nullptr;
};

TEST_F(HostTest, KeyCheckAcceptsTwoToSevenCodeUnits) {
  for (const char16_t* key : {u"ab", u"abcdefg"}) {
    EXPECT_EQ(login_->Start(key, 0), 1) << std::u16string(key).size();
    EXPECT_EQ(Registered(key), 1);
    login_->Stop(key);
    EXPECT_EQ(Registered(key), 0);
  }
  UserAccountRecord record{};
  for (const char16_t* key : {u"", u"a", u"abcdefgh", u"abcdefghijkl"}) {
    SCOPED_TRACE(std::u16string(key).size());
    EXPECT_EQ(login_->Start(key, 0), 0);
    EXPECT_EQ(login_->Start(key, 1), 0);
    EXPECT_EQ(Registered(key), 0);
    EXPECT_EQ(login_->GetValue(key, 100, nullptr), 0);
    EXPECT_EQ(login_->SignIn(key, record, 0), 0);
    EXPECT_EQ(login_->DoAction(key, 200, 0, 1000, 99), 0);
    login_->SignOut(key, 0);
    login_->Stop(key);
  }
  EXPECT_EQ(login_->Start(nullptr, 0), 0);
  EXPECT_EQ(Registered(nullptr), 0);
  login_->Stop(nullptr);
  login_->SignOut(nullptr, 0);
}

TEST_F(HostTest, OverlongKeyNeverReachesTheInstanceOfItsPrefix) {
  ASSERT_EQ(login_->Start(u"abcdefg", 0), 1);
  EXPECT_EQ(Registered(u"abcdefgh"), 0);
  login_->Stop(u"abcdefgh");
  EXPECT_EQ(Registered(u"abcdefg"), 1);
  EXPECT_EQ(login_->Start(u"abcdefg", 0), 0);  // still the started instance
  login_->Stop(u"abcdefg");
}

TEST_F(HostTest, KeysAreCaseSensitive) {
  ASSERT_EQ(login_->Start(u"tolv", 0), 1);
  EXPECT_EQ(Registered(u"TOLV"), 0);
  ASSERT_EQ(login_->Start(u"TOLV", 0), 1);
  login_->Stop(u"TOLV");
  EXPECT_EQ(Registered(u"TOLV"), 0);
  EXPECT_EQ(Registered(u"tolv"), 1);
  login_->Stop(u"tolv");
}

TEST_F(HostTest, Lifecycle) {
  EXPECT_EQ(CreateExpLogin(), login_);
  // Operations of a key that was never started create nothing.
  UserAccountRecord record{};
  EXPECT_EQ(login_->SignIn(u"pel", record, 0), 0);
  EXPECT_EQ(login_->DoAction(u"pel", 201, 0, 5, 0), 0);
  login_->SignOut(u"pel", 0);
  login_->Stop(u"pel");
  EXPECT_EQ(Registered(u"pel"), 0);

  // A failed Start keeps the key registered; the next Start reaches the same
  // instance and succeeds.
  EXPECT_EQ(login_->Start(u"pel", 7), 0);
  EXPECT_EQ(Registered(u"pel"), 1);
  EXPECT_EQ(login_->SetValue(u"pel", 500001, 5, 1004), 0);  // not started
  EXPECT_EQ(login_->Start(u"pel", 0), 1);
  EXPECT_EQ(login_->Start(u"pel", 0), 0);  // already started
  EXPECT_EQ(login_->SetValue(u"pel", 500001, 5, 1004), 1);

  login_->Stop(u"pel");
  EXPECT_EQ(Registered(u"pel"), 0);
  EXPECT_EQ(login_->Start(u"pel", 0), 1);  // a fresh instance
  login_->Stop(u"pel");
}

TEST_F(HostTest, SetValueAndGetValueCodes) {
  ASSERT_EQ(login_->Start(u"tolv", 0), 1);
  struct Case {
    int32_t code;
    intptr_t value;
    int32_t expected;
  } cases[] = {
      {100, reinterpret_cast<intptr_t>(kDataFolder), 1},
      {100, 0, 0},
      {500001, 5, 1},
      {400001, 6, 1},
      {400002, 1005, 0},  // not signed in
      {0, 1, 0},
      {12345, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(login_->SetValue(u"tolv", c.code, c.value, 1004), c.expected) << c.code;
  }
  int32_t data = 42;
  for (int32_t code : {0, 100, 400001, 500001}) {
    EXPECT_EQ(login_->GetValue(u"tolv", code, &data), 0) << code;
  }
  EXPECT_EQ(data, 42);
  // Member actions need a signed-in user.
  EXPECT_EQ(login_->DoAction(u"tolv", 200, 0, 999, 10), 0);
  EXPECT_EQ(login_->DoAction(u"tolv", 201, 0, 5, 0), 0);
  login_->Stop(u"tolv");
}

TEST_F(HostTest, LoginManagerExportsGiveOneManagerAndThePackageCheck) {
  tolvid::IVekLoginMgr* manager = CreateVekLoginMgr();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(CreateVekLoginMgr(), manager);
  int64_t result = 5;
  EXPECT_EQ(manager->Query(0, 999, &result), 0);
  EXPECT_EQ(result, 5);
  // The stage folder holds no account package: the installer starts, then
  // pauses.
  EXPECT_EQ(InstallTolvidPackage(), 1);
  EXPECT_EQ(InstallTolvidPackage(), 0);
}

TEST_F(HostTest, SignOutBroadcastsToTheProductsClientsOnly) {
  // The client that hears the record is of the other word size where the
  // system has one: the record's layout is the same for both.
  auto client = ChildClient::Window("JxVekExpClient", "JXVEKEXPCLIENT_tolv", {},
                                    coretest::ClientPrograms().back());
  auto other_title = ChildClient::Window("JxVekExpClient", "JxVekExpClient_tolvx");
  auto other_class = ChildClient::Window("JxVekExpClientX", "JxVekExpClient_tolv");
  ASSERT_TRUE(client && other_title && other_class);
  ASSERT_EQ(login_->Start(u"tolv", 0), 1);

  login_->SignOut(u"tolv", 5);
  const std::vector<std::string> got = GotLines(client->Drain(), 792);
  ASSERT_EQ(got.size(), 1u);
  // size 208, "no sign-in was active" 1, reason 5, 0, then the product key.
  EXPECT_NE(got[0].find(" 208 d000000001000000050000000000000074006f006c007600"), std::string::npos)
      << got[0];
  EXPECT_TRUE(other_title->Drain().empty());
  EXPECT_TRUE(other_class->Drain().empty());

  login_->SignOut(u"tolv", tolvid::kQuietMarker);
  EXPECT_TRUE(client->Drain().empty());
  login_->Stop(u"tolv");
}

TEST_F(HostTest, EchoRequestBroadcastsAnEmptyRecord) {
  auto client = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pel");
  ASSERT_TRUE(client);
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  const VekHwnd window = VekFindWindow(u"JxVekExpLoginWnd", nullptr);
  ASSERT_NE(window, 0u);

  std::vector<std::string> lines = client->Send(window, 813, "", false);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "sent 1 0");
  std::vector<std::string> more = client->Drain();
  lines.insert(lines.end(), more.begin(), more.end());
  const std::vector<std::string> got = GotLines(lines, 813);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "got " + std::to_string(client->window()) + " 813 0 -");
  login_->Stop(u"pel");
}

}  // namespace
