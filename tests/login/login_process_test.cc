// The login service in a process of its own (login_service_child, through
// the library's exports) and this test process as another suite program:
// requests cross as records, sign-ins complete on the stand-in library's
// thread and come back as account notices, the shared state is one for both.
#include <gtest/gtest.h>

#include "core_test_util.h"
#include "login/login_records.h"
#include "login/login_shared_state.h"
#include "login/vek_login_mgr.h"
#include "login_test_env.h"

namespace logintest {
namespace {

using tolvid::CLoginSharedState;
using tolvid::CVekLoginMgr;

uint32_t g_tick = 0;
uint32_t TestTick() { return g_tick; }

class LoginProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeInstallFolder();
    WriteAccounts({"1\t1\t1\talice\tpw\tAlice"});
    // A complete account package, so no request starts its installer.
    WriteInstallFile("Config/newui/themes/default/tolvidX/tolvid_new_theme.ui", "ui");
    WriteInstallFile(Native("utils/VekUKeepAlive.dll"), "keep");
    WriteInstallFile(Native("VekTolv.exe"), PeImageWithVersion(11, 0, 0, 1240));
    WriteInstallFile(Native("VekUCenter.dll"), PeImageWithVersion(11, 0, 0, 1011));
    service_ = coretest::ChildClient::Launch(VEK_LOGIN_SERVICE_CHILD, {});
    ASSERT_NE(service_, nullptr);
    ASSERT_EQ(service_->NextLine(10000), "ready 1");
    ASSERT_NE(VekFindWindow(u"JxVekLoginMgrWnd", nullptr), 0u);
  }
  void TearDown() override {
    if (service_ == nullptr) return;
    service_->CloseInput();
    EXPECT_EQ(service_->Wait(), 0);
  }

  // The notices of a kind that a window received.
  static std::vector<tolvid::AccountNoticeRecord> OfKind(const RecordingWindow& w, int32_t kind) {
    std::vector<tolvid::AccountNoticeRecord> out;
    for (const auto& n : w.Notices()) {
      if (n.kind == kind) out.push_back(n);
    }
    return out;
  }

  std::unique_ptr<coretest::ChildClient> service_;
  CVekLoginMgr& manager_ = CVekLoginMgr::Instance();
};

TEST_F(LoginProcessTest, SignInOnTheSuiteChannelIsAnnouncedToEveryAccountWindow) {
  RecordingWindow centre(u"JxVekUCenterWnd");
  RecordingWindow extra(u"LoginTestAcct");
  RecordingWindow exp_mgr(u"JxVekExpLoginMgr");
  EXPECT_EQ(manager_.Command(u"pel", 1401, u"LoginTestAcct", 0, 0), 1);
  EXPECT_EQ(manager_.Command(u"pel", 1401, u"JxVekUCenterWnd", 0, 0), 1);

  EXPECT_EQ(manager_.ShowLogin(u"pel", 0, 16, nullptr), 1);
  ASSERT_TRUE(PumpUntil([&] { return OfKind(extra, tolvid::kNoticeSignedIn).size() == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return OfKind(centre, tolvid::kNoticeSignedIn).size() == 2; }));
  // Kind 1 first, numbered for the suite's own channel; the class that is
  // both listed and registered hears each notice twice.
  const auto started = OfKind(centre, tolvid::kNoticeSignInStarted);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].number, 8000);
  EXPECT_EQ(centre.Notices()[0].kind, tolvid::kNoticeSignInStarted);
  const auto signed_in = OfKind(extra, tolvid::kNoticeSignedIn)[0];
  EXPECT_EQ(signed_in.size, 11564);
  EXPECT_EQ(signed_in.number, 0);
  EXPECT_EQ(signed_in.account_type, 1);
  EXPECT_EQ(ArrayUtf8(signed_in.account.user_name, 128), "alice");
  EXPECT_EQ(ArrayUtf8(signed_in.account.nickname, 128), "Alice");
  EXPECT_FALSE(ArrayUtf8(signed_in.account.account_id, 128).empty());
  // The experience-login manager hears of it; the shared state is one for
  // both processes.
  ASSERT_TRUE(PumpUntil([&] {
    for (const auto& r : exp_mgr.received()) {
      if (r.code == tolvid::kLoginExpMgrSignedIn) return true;
    }
    return false;
  }));
  EXPECT_EQ(CLoginSharedState::Get().sign_in_state(), 1);
  // The pending flag set by kind 1 is cleared once the kind-10 sends are done.
  EXPECT_TRUE(PumpUntil([&] {
    int64_t pending = -1;
    return manager_.Query(0, 1000, &pending) == 1 && pending == 0;
  }));

  // Signing out reaches every window too.
  EXPECT_EQ(manager_.Logout(u"pel", nullptr, 0, 0), 1);
  ASSERT_TRUE(PumpUntil([&] { return OfKind(extra, tolvid::kNoticeSignedOut).size() == 1; }));
  EXPECT_EQ(CLoginSharedState::Get().sign_in_state(), 0);
}

TEST_F(LoginProcessTest, ADialogRequestOpensTheSignInPageAndHoldsFurtherRequests) {
  EXPECT_EQ(manager_.ShowLogin(u"pel", 0, 4, u"cfg"), 1);
  ASSERT_TRUE(WaitForLaunches(1));
  EXPECT_EQ(
      HelperLaunches()[0],
      (std::vector<std::string>{"VekUHelper", "\\from=pel", "\\page=LoginPage",
                                "\\url=UI.Login.DoModal", "\\param=", "IsFastDlg=1", "Cfg:cfg"}));
  // The service's pending flag holds this process's next request.
  int64_t pending = 0;
  EXPECT_EQ(manager_.Query(0, 1000, &pending), 1);
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(manager_.ShowLogin(u"pel", 0, 4, u"cfg"), 0);
  // 30 seconds after the time the service wrote, the request goes out again.
  g_tick = (static_cast<uint32_t>(CLoginSharedState::Get().pending_time()) + 30) * 1000;
  tolvid::SetLoginTickSource(&TestTick);
  EXPECT_EQ(manager_.ShowLogin(u"pel", 0, 4, u"cfg"), 1);
  tolvid::SetLoginTickSource(nullptr);
  EXPECT_TRUE(WaitForLaunches(2));
}

TEST_F(LoginProcessTest, CredentialSignInCompletesOnTheLibrarysThread) {
  RecordingWindow centre(u"JxVekUCenterWnd");
  EXPECT_EQ(manager_.Command(u"pel", 1730, u"carol|pw2|1|1", 0, 0), 1);
  ASSERT_TRUE(PumpUntil([&] { return OfKind(centre, tolvid::kNoticeSignedIn).size() == 1; }));
  EXPECT_EQ(centre.Notices()[0].kind, tolvid::kNoticeSignInStarted);
  EXPECT_EQ(ArrayUtf8(OfKind(centre, tolvid::kNoticeSignedIn)[0].account.user_name, 128), "carol");
  // The library keeps the account with its flag, as its default.
  EXPECT_NE(ReadAccounts().find("1\t1\t1\tcarol\tpw2\t"), std::string::npos);

  // A refused credential: kind 11 with the library's value and event.
  CLoginSharedState::Get().set_fast_dialog(0);
  EXPECT_EQ(manager_.Command(u"pel", 1730, u"carol|wrong|0|0", 0, 0), 1);
  ASSERT_TRUE(PumpUntil([&] { return OfKind(centre, tolvid::kNoticeSignInFailed).size() == 1; }));
  const auto failed = OfKind(centre, tolvid::kNoticeSignInFailed)[0];
  EXPECT_EQ(failed.value, 3);
  EXPECT_EQ(failed.second_value, 2);
  // The service sets the flag after its sends.
  EXPECT_TRUE(PumpUntil([] { return CLoginSharedState::Get().fast_dialog() == -1; }));

  // Three pieces are too few: no sign-in, the pending flag is cleared.
  CLoginSharedState::Get().set_pending(1);
  EXPECT_EQ(manager_.Command(u"pel", 1730, u"dave|pw|1", 0, 0), 1);
  ASSERT_TRUE(PumpUntil([] { return CLoginSharedState::Get().pending() == 0; }));
  EXPECT_EQ(OfKind(centre, tolvid::kNoticeSignInStarted).size(), 2u);
}

}  // namespace
}  // namespace logintest
