// The login manager's side of the protocol, with recording windows in place
// of the login service and the tray account window: the records it builds,
// where it sends them, and the shared pending rule.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "login/login_records.h"
#include "login/login_shared_state.h"
#include "login/vek_login_mgr.h"
#include "login/vek_login_srv_mgr.h"
#include "login_test_env.h"
#include "platform/named_objects.h"
#include "platform/text.h"

namespace logintest {
namespace {

using tolvid::CLoginSharedState;
using tolvid::CVekLoginMgr;

// Milliseconds as the code under test sees them. Tests move it by hand, so a pending sign-in ages
// without waiting; the pending time is kept in whole seconds, so 1000000 here is stored as 1000.
uint32_t g_tick = 0;
uint32_t TestTick() { return g_tick; }

// The manager and the shared state are process-wide singletons, so what one test writes can reach
// the next. The fixture therefore resets the clock and the pending flag each time; a leftover flag
// could hold back ShowLogin and make it answer 0.
class LoginManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeInstallFolder();
    tolvid::SetLoginTickSource(&TestTick);
    g_tick = 1000000;
    CLoginSharedState::Get().set_pending(0);
  }
  // Detaches TestTick, so code that runs after the test no longer depends on g_tick.
  void TearDown() override { tolvid::SetLoginTickSource(nullptr); }
  CVekLoginMgr& manager_ = CVekLoginMgr::Instance();
};

// Rebuilds a record from the received bytes. The size check does not stop the test, so the copy is
// bounded by the shorter length and a short record leaves its tail zero. T has to be trivially
// copyable; memcpy also avoids reading the byte buffer through a possibly misaligned pointer.
template <typename T>
T As(const RecordingWindow::Received& r) {
  T record{};
  EXPECT_EQ(r.bytes.size(), sizeof(T));
  std::memcpy(&record, r.bytes.data(), std::min(r.bytes.size(), sizeof(T)));
  return record;
}

TEST_F(LoginManagerTest, RecordsGoToTheServiceWindowElseTheTrayWindow) {
  // Neither window: the request is lost, the caller still hears 1.
  EXPECT_EQ(manager_.ShowLogin(u"pel", 0, 2, nullptr), 1);
  // The raw send reports the missing receiver as -1, which ShowLogin above hides from its caller.
  EXPECT_EQ(CVekLoginMgr::SendRequest(tolvid::kLoginReqSignIn, "x", 1), -1);
  {
    // The block ends this window's life before the service window is created. The record can be
    // read straight after the call, without pumping messages, because the send is synchronous.
    RecordingWindow tray(u"JxVekTrayTolvId");
    EXPECT_EQ(manager_.Logout(u"pel", u"bye", 7, 8), 1);
    ASSERT_EQ(tray.received().size(), 1u);
    EXPECT_EQ(tray.received()[0].sender, CVekLoginMgr::kTrayWindowParameter);
    EXPECT_EQ(tray.received()[0].code, tolvid::kLoginReqSignOut);
    const auto record = As<tolvid::LogoutRequestRecord>(tray.received()[0]);
    // Two UTF-16 arrays of 1024 and 32 units take 2048 + 64 = 2112 bytes; three 32-bit fields add
    // 12, giving 2124.
    EXPECT_EQ(record.size, 2124);
    EXPECT_EQ(record.first, 7);
    EXPECT_EQ(record.second, 8);
    EXPECT_EQ(ArrayUtf8(record.text, 1024), "bye");
    EXPECT_EQ(ArrayUtf8(record.product_key, 32), "pel");
  }
  RecordingWindow service(u"JxVekLoginMgrWnd");
  RecordingWindow tray(u"JxVekTrayTolvId");
  // The flags 2 | 8 travel whole as 10, while dialog_bit holds just the 2. Bit 1, which asks for a
  // silent sign-in, is clear, so silent is 0.
  EXPECT_EQ(manager_.ShowLogin(u"pel", 0x1234, 2 | 8, u"Title"), 1);
  ASSERT_EQ(service.received().size(), 1u);
  EXPECT_TRUE(tray.received().empty());
  EXPECT_EQ(service.received()[0].sender, 0u);
  const auto record = As<tolvid::LoginRequestRecord>(service.received()[0]);
  EXPECT_EQ(record.size, 2136);
  EXPECT_EQ(record.parent_window, 0x1234u);
  EXPECT_EQ(record.silent, 0);
  EXPECT_EQ(record.dialog_bit, 2);
  EXPECT_EQ(record.flags, 10);
  EXPECT_EQ(ArrayUtf8(record.text, 1024), "Title");
  EXPECT_EQ(ArrayUtf8(record.product_key, 32), "pel");
  // Null or empty keys send nothing.
  EXPECT_EQ(manager_.ShowLogin(nullptr, 0, 2, nullptr), 0);
  EXPECT_EQ(manager_.Logout(u"", nullptr, 0, 0), 0);
  EXPECT_EQ(manager_.Command(nullptr, 13, nullptr, 0, 0), 0);
  EXPECT_EQ(service.received().size(), 1u);
}

TEST_F(LoginManagerTest, CommandsOfOtherProductsAreForwardedAsCommandRecords) {
  RecordingWindow service(u"JxVekLoginMgrWnd");
  // 727 for "pel" does not start the service here.
  EXPECT_EQ(manager_.Command(u"pel", 727, u"t", 5, 6), 1);
  EXPECT_FALSE(tolvid::CVekLoginSrvMgr::Instance().started());
  ASSERT_EQ(service.received().size(), 1u);
  EXPECT_EQ(service.received()[0].code, tolvid::kLoginReqCommand);
  const auto record = As<tolvid::CommandRequestRecord>(service.received()[0]);
  EXPECT_EQ(record.size, 2128);
  EXPECT_EQ(record.data, 5u);
  EXPECT_EQ(record.value, 6);
  EXPECT_EQ(record.command, 727);
  EXPECT_EQ(ArrayUtf8(record.text, 1024), "t");
  EXPECT_EQ(ArrayUtf8(record.product_key, 32), "pel");

  // A text longer than the record's array is cut there, NUL-terminated.
  const std::u16string long_text(5000, u'x');
  EXPECT_EQ(manager_.Command(u"pel", 1401, long_text.c_str(), 0, 0), 1);
  const auto cut = As<tolvid::CommandRequestRecord>(service.received()[1]);
  EXPECT_EQ(ArrayUtf8(cut.text, 1024), std::string(1023, 'x'));

  // 728 passes a descriptor through unchanged.
  const char payload[] = "abc";
  // Code, byte count and pointer. The count of 3 leaves out the terminating NUL, and the address
  // travels in the data argument, so the descriptor must live until Command returns.
  VekCopyData copy{4242, 3, payload};
  EXPECT_EQ(manager_.Command(u"TOLV", 728, nullptr, reinterpret_cast<intptr_t>(&copy), 0), 1);
  ASSERT_EQ(service.received().size(), 3u);
  EXPECT_EQ(service.received()[2].code, 4242u);
  EXPECT_EQ(service.received()[2].bytes, "abc");
  // A zero address is refused with 0.
  EXPECT_EQ(manager_.Command(u"tolv", 728, nullptr, 0, 0), 0);
}

TEST_F(LoginManagerTest, PendingSignInHoldsShowLoginForThirtySeconds) {
  RecordingWindow service(u"JxVekLoginMgrWnd");
  EXPECT_EQ(manager_.Command(u"pel", 1727, nullptr, 0, 0), 1);
  EXPECT_EQ(CLoginSharedState::Get().pending(), 1);
  // 1000000 ms divided by 1000.
  EXPECT_EQ(CLoginSharedState::Get().pending_time(), 1000);
  // A start value that Query would not store, so an answer that was never written shows up.
  int64_t result = -5;
  EXPECT_EQ(manager_.Query(0, 1000, &result), 1);
  EXPECT_EQ(result, 1);
  // Drops what command 1727 sent, so the emptiness check below concerns ShowLogin alone.
  service.Clear();

  // 1029999 ms falls in second 1029, and 1029 - 1000 = 29 is still held. One millisecond more
  // gives 1030 and an age of 30, which lets the request out.
  g_tick += 29999;  // 29 seconds
  EXPECT_EQ(manager_.ShowLogin(u"pel", 0, 2, nullptr), 0);
  // Second 971 lies 29 before 1000, so a clock that went backwards holds the request too.
  g_tick = 1000000 - 29000;  // the age is an absolute difference
  EXPECT_EQ(manager_.ShowLogin(u"pel", 0, 2, nullptr), 0);
  EXPECT_TRUE(service.received().empty());
  g_tick = 1000000 + 30000;
  EXPECT_EQ(manager_.ShowLogin(u"pel", 0, 2, nullptr), 1);
  EXPECT_EQ(service.received().size(), 1u);

  // While the experience-login manager program runs, a pending sign-in opens
  // the sign-in page directly instead.
  g_tick = 1000000;
  RecordingWindow exp_mgr(u"JxVekExpLoginMgr");
  // The answer is 0 even though a page opens, so only the helper launch tells this apart from a
  // request that was held.
  EXPECT_EQ(manager_.ShowLogin(u"pel", 0, 2, nullptr), 0);
  ASSERT_TRUE(WaitForLaunches(1));
  // The page is opened in the name of "tolv", although the caller passed "pel".
  EXPECT_EQ(HelperLaunches()[0],
            (std::vector<std::string>{"VekUHelper", "\\from=tolv", "\\page=LoginPage",
                                      "\\url=UI.Login.DoModal", "\\param="}));
  EXPECT_EQ(manager_.Command(u"pel", 1729, nullptr, 0, 0), 0);
  // The single record is the one sent at 30 seconds; neither the page launch nor command 1729
  // added another.
  EXPECT_EQ(service.received().size(), 1u);
}

TEST_F(LoginManagerTest, SilentSignInNeedsTheTrayAndAutomaticSignIn) {
  RecordingWindow service(u"JxVekLoginMgrWnd");
  // The service window exists, so the refusal comes from the missing tray.
  EXPECT_EQ(manager_.ShowLogin(u"pel", 0, 1, nullptr), 0);
  RecordingWindow tray(u"JxVekTrayTolvId");
  EXPECT_EQ(manager_.IsTrayRunning(nullptr), 1);
  // The first column is the account type and the second its automatic sign-in flag. With 0 there,
  // the tray condition is met and the other is not.
  WriteAccounts({"1\t0\t1\tann\tpw\tAnn"});
  EXPECT_EQ(manager_.HasAutoLogin(u"pel"), 0);
  EXPECT_EQ(manager_.ShowLogin(u"pel", 0, 1, nullptr), 0);
  EXPECT_TRUE(service.received().empty());
}

TEST_F(LoginManagerTest, HasAutoLoginReadsTheStoredAccount) {
  EXPECT_EQ(manager_.HasAutoLogin(u""), 0);
  WriteAccounts({"2\t1\t1\tbob\tpw\tBob"});
  EXPECT_EQ(manager_.HasAutoLogin(u"pel"), 1);
  EXPECT_EQ(CLoginSharedState::Get().sign_in_state(), 1);
  // Later calls use the shared state, which another process may change.
  CLoginSharedState::Get().set_sign_in_state(0);
  // The stored account still has its flag set, so 0 can only come from the shared state.
  EXPECT_EQ(manager_.HasAutoLogin(u"pel"), 0);
}

TEST_F(LoginManagerTest, QueryAnswersOnlyItsTwoCodes) {
  int64_t result = 77;
  EXPECT_EQ(manager_.Query(0, 999, &result), 0);
  // An unknown code must leave the caller's variable untouched.
  EXPECT_EQ(result, 77);
  EXPECT_EQ(manager_.Query(0, 1000, nullptr), 0);
  // Without the site user-interface module the user centre is on.
  EXPECT_EQ(manager_.Query(0, 1001, &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(manager_.Reserved(1, 2, 3, 4), 0);
  EXPECT_EQ(manager_.Init(0), 1);
}

// The user-centre switch of the site user-interface module, read once per
// process; each case runs in a process of its own.
class UserCentreSwitchTest : public LoginManagerTest {
 protected:
  // Must run before the first Query1001 of the process, since the switch is read once and then
  // remembered.
  void UseSiteUiModule() {
    std::filesystem::create_directories(InstallFolder() + "/Utils");
    LinkInstallFile(std::string(VEK_TESTPROGS_DIR) + "/" + Native("SiteUIProxy.dll"),
                    InstallFolder() + "/Utils/" + Native("SiteUIProxy.dll"));
  }
  // Returns the switch as Query reports it, which is inverted: 0 means the user centre is on, 1
  // means off.
  int64_t Query1001() {
    int64_t result = -5;
    EXPECT_EQ(manager_.Query(0, 1001, &result), 1);
    return result;
  }
};

TEST_F(UserCentreSwitchTest, ItemValueZeroSwitchesTheUserCentreOff) {
  UseSiteUiModule();
  SetVariable("VEK_TEST_USERCENTER_ALL", "0");
  EXPECT_EQ(Query1001(), 1);
  // Remembered for the process.
  SetVariable("VEK_TEST_USERCENTER_ALL", "1");
  // A second read of the item would give 0 here.
  EXPECT_EQ(Query1001(), 1);
}

TEST_F(UserCentreSwitchTest, ItemValueOneKeepsItOn) {
  UseSiteUiModule();
  SetVariable("VEK_TEST_USERCENTER_ALL", "1");
  EXPECT_EQ(Query1001(), 0);
}

TEST_F(UserCentreSwitchTest, AMissingItemCountsAsOn) {
  UseSiteUiModule();
  SetVariable("VEK_TEST_USERCENTER_ALL", nullptr);
  EXPECT_EQ(Query1001(), 0);
}

TEST_F(UserCentreSwitchTest, AnObjectThatIsNotLoadedCountsAsOn) {
  UseSiteUiModule();
  SetVariable("VEK_TEST_USERCENTER_ALL", "0");
  // An item of "0" alone would give 1, so the 0 below shows that the unloaded object outweighs the
  // item's value.
  SetVariable("VEK_TEST_CUSTOMIZINE_UNLOADED", "1");
  EXPECT_EQ(Query1001(), 0);
}

// Uses no fixture, whose SetUp would write the pending flag first. The starting values hold only
// while nothing else has written to the mapping.
TEST(LoginSharedStateTest, OneCopyForEveryProcessStartingAtMinusOne) {
  CLoginSharedState& state = CLoginSharedState::Get();
  EXPECT_EQ(state.sign_in_state(), -1);
  EXPECT_EQ(state.pending(), 0);
  EXPECT_EQ(state.fast_dialog(), 0);
  // Differs from the starting 0, so the view opened below can show that the setter's write reached
  // the mapping.
  state.set_fast_dialog(-1);
  // The values live in the named mapping of the runtime folder.
  std::unique_ptr<platform::FileMapping> view = platform::FileMapping::Open(u"jxvek_lo", 16);
  ASSERT_NE(view, nullptr);
  // The 16 mapped bytes are read as four 32-bit values.
  int32_t values[4];
  std::memcpy(values, view->data(), sizeof values);
  EXPECT_EQ(values[0], -1);
  EXPECT_EQ(values[3], -1);
}

}  // namespace
}  // namespace logintest
