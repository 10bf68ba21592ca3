// The login service in the test's own process, on the test's thread, over the
// stand-in login library and helper programs: its start and stop, the
// request table of its window, the account notices, the class lists, the
// wrapper's registry values and helper-program arguments, and the package
// check with its installer pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "test_env.h"

#include "login/login_records.h"
#include "login/login_shared_state.h"
#include "login/tolvid_package.h"
#include "login/vek_login_mgr.h"
#include "login/vek_login_srv_mgr.h"
#include "login_test_env.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace logintest {
namespace {

using tolvid::AccountNoticeRecord;
using tolvid::CLoginSharedState;
using tolvid::CVekLoginMgr;
using tolvid::CVekLoginSrvMgr;
using tolvid::CVekLoginWrapper;

uint32_t g_tick = 0;
uint32_t TestTick() { return g_tick; }

const std::u16string kKey = CVekLoginWrapper::kRegistryKey;

uint32_t RegDword(const char16_t* name) {
  uint32_t v = 0xDEAD;
  platform::RegReadDword(platform::Hive::kCurrentUser, kKey, name, &v);
  return v;
}

class LoginServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeInstallFolder();
    tolvid::SetLoginTickSource(&TestTick);
    g_tick = 5000000;
  }
  void TearDown() override { tolvid::SetLoginTickSource(nullptr); }

  void StartService() {
    ASSERT_EQ(CVekLoginMgr::Instance().Command(u"tolv", 727, nullptr, 0, 0), 1);
  }
  // Sends a request to the service window as another program would.
  intptr_t Send(uint32_t code, const void* bytes, uint32_t size) {
    intptr_t reply = -99;
    EXPECT_EQ(VekSendCopyData(service_.window().hwnd(), 0, code, bytes, size, 1000, &reply), 1);
    return reply;
  }
  tolvid::CommandRequestRecord Command(int32_t code, const std::u16string& text,
                                       const std::u16string& key = u"pel") {
    tolvid::CommandRequestRecord record{};
    record.size = sizeof record;
    record.command = code;
    platform::CopyToArray(text, record.text, 1024);
    platform::CopyToArray(key, record.product_key, 32);
    return record;
  }

  CVekLoginSrvMgr& service_ = CVekLoginSrvMgr::Instance();
};

TEST_F(LoginServiceTest, StartsOnceAndNotAgainAfterStop) {
  StartService();
  const VekHwnd hwnd = VekFindWindow(u"JxVekLoginMgrWnd", nullptr);
  EXPECT_NE(hwnd, 0u);
  EXPECT_EQ(hwnd, service_.window().hwnd());
  EXPECT_EQ(CVekLoginMgr::Instance().Command(u"tolv", 727, nullptr, 0, 0), 1);
  EXPECT_EQ(CVekLoginMgr::Instance().Command(u"Tolv", 729, nullptr, 0, 0), 1);
  EXPECT_EQ(VekFindWindow(u"JxVekLoginMgrWnd", nullptr), 0u);
  EXPECT_FALSE(service_.started());
  // The library stays loaded in the wrapper, so the service does not start
  // again in this process.
  EXPECT_EQ(CVekLoginMgr::Instance().Command(u"tolv", 727, nullptr, 0, 0), 0);
}

TEST_F(LoginServiceTest, WithoutTheLoginLibraryTheServiceDoesNotStart) {
  std::filesystem::remove(InstallFolder() + "/" + Native("VekLogin.dll"));
  EXPECT_EQ(CVekLoginMgr::Instance().Command(u"tolv", 727, nullptr, 0, 0), 0);
  EXPECT_EQ(VekFindWindow(u"JxVekLoginMgrWnd", nullptr), 0u);
}

TEST_F(LoginServiceTest, WndListAddsEveryPieceBeforeABarAndANonEmptyLastOne) {
  WriteInstallFile("Config/UserCenter.ini", "[Login]\nWndList=AcctA||AcctB|\n");
  StartService();
  const std::vector<std::u16string> expected = {u"JxVekTrayTolvId",
                                                u"JxVekUCenterWnd",
                                                u"JxVekUCenterProxyWnd",
                                                u"JxNetmLoginWnd_Ball",
                                                u"AcctA",
                                                u"",
                                                u"AcctB"};
  EXPECT_EQ(service_.ClassList(), expected);
  using P = std::vector<std::u16string>;
  EXPECT_EQ(CVekLoginSrvMgr::SplitPieces(u"a|b"), (P{u"a", u"b"}));
  EXPECT_EQ(CVekLoginSrvMgr::SplitPieces(u"|"), (P{u""}));
  EXPECT_EQ(CVekLoginSrvMgr::SplitPieces(u""), P{});
}

TEST_F(LoginServiceTest, AWndListOfBarsOnlyIsReadToItsLimitAndNoticesStillGoOut) {
  WriteInstallFile("Config/UserCenter.ini", "[Login]\nWndList=" + std::string(5000, '|') + "\n");
  StartService();
  const std::vector<std::u16string> list = service_.ClassList();
  ASSERT_EQ(list.size(), 4u + 4095u);
  EXPECT_EQ(list.back(), u"");
  RecordingWindow centre(u"JxVekUCenterWnd");
  EXPECT_EQ(Send(tolvid::kLoginReqSignOut, nullptr, 0), 0);  // a null record
  tolvid::LogoutRequestRecord logout{};
  logout.size = sizeof logout;
  EXPECT_EQ(Send(tolvid::kLoginReqSignOut, &logout, sizeof logout), 0);
  EXPECT_EQ(centre.CountKind(tolvid::kNoticeSignedOut), 1u);
}

TEST_F(LoginServiceTest, RequestTableAnswersShortAndUnknownRecords) {
  StartService();
  RecordingWindow centre(u"JxVekUCenterWnd");
  CLoginSharedState& state = CLoginSharedState::Get();
  // A sign-in request one byte short is refused and leaves the pending flag.
  state.set_pending(1);
  std::string bytes(2135, '\0');
  EXPECT_EQ(Send(tolvid::kLoginReqSignIn, bytes.data(), 2135), 0);
  EXPECT_EQ(state.pending(), 1);
  // A page result of 547 bytes does nothing; one of 548 reports the failure.
  tolvid::LoginPageResultRecord page{};
  page.size = sizeof page;
  page.code = 4;
  page.value = 9;
  EXPECT_EQ(Send(tolvid::kLoginReqPageResult, &page, 547), 1);
  EXPECT_TRUE(centre.Notices().empty());
  EXPECT_EQ(Send(tolvid::kLoginReqPageResult, &page, 548), 1);
  ASSERT_EQ(centre.Notices().size(), 1u);
  EXPECT_EQ(centre.Notices()[0].kind, tolvid::kNoticeSignInFailed);
  EXPECT_EQ(centre.Notices()[0].value, 9);
  EXPECT_EQ(centre.Notices()[0].second_value, 4);
  // Unknown codes, a state request and commands cut short.
  EXPECT_EQ(Send(77, "zz", 2), 1);
  EXPECT_EQ(Send(tolvid::kLoginReqState, nullptr, 0), 0);
  const auto command = Command(1401, u"Short");
  EXPECT_EQ(Send(tolvid::kLoginReqCommand, &command, 10), 0);      // command code cut off
  EXPECT_EQ(Send(tolvid::kLoginReqCommand, &command, 16 + 6), 1);  // "Sho", no NUL
  EXPECT_EQ(service_.RegisteredClasses(), std::vector<std::u16string>{u"Sho"});
  EXPECT_EQ(Send(tolvid::kLoginReqCommand, nullptr, 0), 0);
  const auto unknown = Command(5555, u"");
  EXPECT_EQ(Send(tolvid::kLoginReqCommand, &unknown, sizeof unknown), 0);
  tolvid::ExpLoginResultRecord exp{};
  EXPECT_EQ(Send(tolvid::kLoginReqExpResult, &exp, 3), 1);
}

TEST_F(LoginServiceTest, FailureValueMinusOneKeepsTheFastDialogFlag) {
  StartService();
  RecordingWindow centre(u"JxVekUCenterWnd");
  CLoginSharedState& state = CLoginSharedState::Get();
  state.set_fast_dialog(1);
  state.set_pending(1);
  const VekHwnd hwnd = service_.window().hwnd();
  ASSERT_EQ(VekPostMessage(hwnd, 1125, static_cast<uintptr_t>(-1), 2), 1);
  ASSERT_TRUE(PumpUntil([&] { return centre.Notices().size() == 1; }));
  EXPECT_EQ(centre.Notices()[0].kind, tolvid::kNoticeSignInFailed);
  EXPECT_EQ(centre.Notices()[0].value, -1);
  EXPECT_EQ(centre.Notices()[0].second_value, 2);
  EXPECT_EQ(state.pending(), 0);
  EXPECT_EQ(state.fast_dialog(), 1);
  // Any other value sets it to -1; 728384 is handled alike and answered 1.
  state.set_fast_dialog(1);
  intptr_t reply = 0;
  ASSERT_EQ(VekPostMessage(hwnd, 728384, 5, 3), 1);
  ASSERT_TRUE(PumpUntil([&] { return centre.Notices().size() == 2; }));
  EXPECT_EQ(centre.Notices()[1].value, 5);
  EXPECT_EQ(state.fast_dialog(), -1);
  (void)reply;
  // An experience sign-in result: failure sets -1, success 1 and kind 10.
  tolvid::ExpLoginResultRecord exp{20, 1, 0, {0, 0}};
  EXPECT_EQ(Send(tolvid::kLoginReqExpResult, &exp, sizeof exp), 1);
  EXPECT_EQ(centre.Notices().back().kind, tolvid::kNoticeSignedIn);
  EXPECT_EQ(state.fast_dialog(), 1);
  exp = {20, 0, 321, {0, 0}};
  EXPECT_EQ(Send(tolvid::kLoginReqExpResult, &exp, sizeof exp), 1);
  EXPECT_EQ(centre.Notices().back().kind, tolvid::kNoticeExpSignInFailed);
  EXPECT_EQ(centre.Notices().back().value, 321);
  EXPECT_EQ(state.fast_dialog(), -1);
}

TEST_F(LoginServiceTest, RegisteredClassesGetNoticesTwiceWhenAlsoListed) {
  StartService();
  RecordingWindow centre(u"JxVekUCenterWnd");
  RecordingWindow extra(u"LoginTestAcct");
  for (const char16_t* name : {u"LoginTestAcct", u"LoginTestAcct", u"JxVekUCenterWnd"}) {
    const auto add = Command(1401, name);
    EXPECT_EQ(Send(tolvid::kLoginReqCommand, &add, sizeof add), 1);
  }
  EXPECT_EQ(service_.RegisteredClasses().size(), 2u);
  tolvid::LogoutRequestRecord logout{};
  logout.size = sizeof logout;
  EXPECT_EQ(Send(tolvid::kLoginReqSignOut, &logout, sizeof logout), 0);
  EXPECT_EQ(centre.CountKind(tolvid::kNoticeSignedOut), 2u);
  EXPECT_EQ(extra.CountKind(tolvid::kNoticeSignedOut), 1u);
  const auto remove = Command(1402, u"LoginTestAcct");
  EXPECT_EQ(Send(tolvid::kLoginReqCommand, &remove, sizeof remove), 1);
  EXPECT_EQ(Send(tolvid::kLoginReqSignOut, &logout, sizeof logout), 0);
  EXPECT_EQ(extra.CountKind(tolvid::kNoticeSignedOut), 1u);
  EXPECT_EQ(centre.CountKind(tolvid::kNoticeSignedOut), 4u);
}

TEST_F(LoginServiceTest, SilentSignInForAProductIsAnnouncedToTheTray) {
  WriteAccounts({"1\t1\t1\tann\tpw\tAnn"});
  StartService();
  RecordingWindow tray(u"JxVekTrayTolvId");
  // The request reaches the service window of this very thread.
  EXPECT_EQ(CVekLoginMgr::Instance().ShowLogin(u"pel", 0, 1, nullptr), 1);
  ASSERT_EQ(tray.Notices().size(), 1u);
  EXPECT_EQ(tray.Notices()[0].kind, tolvid::kNoticeSignInStarted);
  EXPECT_EQ(tray.Notices()[0].number, 0);
  EXPECT_EQ(CLoginSharedState::Get().pending(), 1);
  // The library completes it on its thread; the tray hears kind 2 while no
  // experience login of "tolv" runs, and the pending flag stays.
  ASSERT_TRUE(PumpUntil([&] { return tray.CountKind(tolvid::kNoticeSignedInTray) == 1; }));
  EXPECT_EQ(ArrayUtf8(tray.Notices()[1].account.user_name, 128), "ann");
  EXPECT_EQ(CLoginSharedState::Get().pending(), 1);
  EXPECT_EQ(CLoginSharedState::Get().sign_in_state(), 1);
  // Signed in now: a state request says so, and 1727 of "tolv" hands the
  // account to the tray alone.
  EXPECT_EQ(Send(tolvid::kLoginReqState, nullptr, 0), 1);
  RecordingWindow centre(u"JxVekUCenterWnd");
  CLoginSharedState::Get().set_pending(0);
  EXPECT_EQ(CVekLoginMgr::Instance().Command(u"tolv", 1727, nullptr, 0, 0), 1);
  EXPECT_EQ(tray.CountKind(tolvid::kNoticeSignedInTray), 2u);
  EXPECT_TRUE(centre.Notices().empty());
  // A second silent request with the service signed in broadcasts the state
  // again and starts nothing.
  CLoginSharedState::Get().set_pending(0);
  EXPECT_EQ(CVekLoginMgr::Instance().ShowLogin(u"pel", 0, 1, nullptr), 1);
  EXPECT_EQ(tray.CountKind(tolvid::kNoticeSignedInTray), 3u);
  EXPECT_EQ(CLoginSharedState::Get().pending(), 0);
}

TEST_F(LoginServiceTest, SignInPageResultSignsTheChosenAccountIn) {
  WriteAccounts({"1\t0\t0\tann\tpw\tAnn", "2\t0\t0\tbob\t\tBob"});
  StartService();
  RecordingWindow centre(u"JxVekUCenterWnd");
  tolvid::LoginPageResultRecord page{};
  page.size = sizeof page;
  page.success = 1;
  page.account_type = 1;
  platform::CopyToArray(u"ann", page.account_name, 128);
  EXPECT_EQ(Send(tolvid::kLoginReqPageResult, &page, sizeof page), 1);
  ASSERT_TRUE(PumpUntil([&] { return centre.CountKind(tolvid::kNoticeSignedIn) == 1; }));
  EXPECT_EQ(ArrayUtf8(centre.Notices()[0].account.user_name, 128), "ann");
  // The experience sign-in that follows remembers the account.
  tolvid::ExpLoginResultRecord exp{20, 1, 0, {0, 0}};
  EXPECT_EQ(Send(tolvid::kLoginReqExpResult, &exp, sizeof exp), 1);
  std::u16string user;
  ASSERT_TRUE(platform::RegReadString(platform::Hive::kCurrentUser, kKey, u"IDLastedU", &user));
  EXPECT_EQ(user, u"ann");
  EXPECT_EQ(RegDword(u"IDLastedT"), 1u);
  // An account without a kept credential fails on the library's thread.
  platform::CopyToArray(u"bob", page.account_name, 128);
  page.account_type = 2;
  EXPECT_EQ(Send(tolvid::kLoginReqPageResult, &page, sizeof page), 1);
  ASSERT_TRUE(PumpUntil([&] { return centre.CountKind(tolvid::kNoticeSignInFailed) == 1; }));
  // A name without NUL in its array is cut there and matches nothing.
  std::fill(std::begin(page.account_name), std::end(page.account_name), u'z');
  EXPECT_EQ(Send(tolvid::kLoginReqPageResult, &page, sizeof page), 1);
}

TEST_F(LoginServiceTest, FillNoticeCutsLongTextsAtTheirArrays) {
  StartService();
  tolvid::IVekLoginModuleW* module = service_.window().module();
  ASSERT_NE(module, nullptr);
  const std::u16string name(10000, u'n');
  tolvid::IVekAccountW* account =
      module->CreateAccount(name.c_str(), 1, u"pw", u"tag", u"secret", nullptr, 0);
  ASSERT_NE(account, nullptr);
  AccountNoticeRecord notice{};
  std::memset(&notice, 0x5A, sizeof notice);
  CVekLoginSrvMgr::FillNotice(&notice, account);
  EXPECT_EQ(ArrayUtf8(notice.account.user_name, 128), std::string(127, 'n'));
  EXPECT_EQ(notice.account.user_name[127], 0);
  // The cookie text holds the name too and is cut at 1023 code units.
  EXPECT_EQ(ArrayUtf8(notice.account.cookie_text, 1024).size(), 1023u);
  EXPECT_EQ(notice.account.cookie_text[1023], 0);
  EXPECT_EQ(notice.account_type, 1);
  EXPECT_EQ(ArrayUtf8(notice.account.nickname, 128), "");
  // Fields that are not the account's keep what the caller wrote.
  EXPECT_EQ(notice.kind, 0x5A5A5A5A);
  EXPECT_EQ(notice.account.account_type, 0x5A5A5A5A);
  CVekLoginSrvMgr::FillNotice(&notice, nullptr);
  EXPECT_EQ(notice.kind, 0x5A5A5A5A);
}

TEST_F(LoginServiceTest, RestoreTakesOnlyKnownAccountTypes) {
  WriteAccounts({"2\t1\t0\tbob\tpw\tBob"});
  platform::RegWriteString(platform::Hive::kCurrentUser, kKey, u"IDLastedU", u"bob");
  platform::RegWriteDword(platform::Hive::kCurrentUser, kKey, u"IDLastedT", 5);
  CVekLoginWrapper wrapper;
  ASSERT_EQ(wrapper.LoadLoginLibrary(), 1);
  // 5 reads as 0, and the stand-in library matches any type for 0.
  ASSERT_NE(wrapper.current_account(), nullptr);
  EXPECT_EQ(platform::Utf16ToUtf8(wrapper.current_account()->GetUserName()), "bob");
  EXPECT_EQ(RegDword(u"autoLogin"), 1u);
  EXPECT_EQ(CLoginSharedState::Get().sign_in_state(), 1);
  EXPECT_EQ(wrapper.LoadLoginLibrary(), 0);

  // Type 3 is taken as it is and finds no account of type 2; there is no
  // default account either.
  platform::RegWriteDword(platform::Hive::kCurrentUser, kKey, u"IDLastedT", 3);
  CVekLoginWrapper second;
  ASSERT_EQ(second.LoadLoginLibrary(), 1);
  EXPECT_EQ(second.current_account(), nullptr);
  EXPECT_EQ(RegDword(u"autoLogin"), 0u);
  EXPECT_EQ(CLoginSharedState::Get().sign_in_state(), 0);
}

TEST_F(LoginServiceTest, SignOutClearsOnlyAnAutoLoginOfOne) {
  WriteAccounts({"1\t1\t1\tann\tpw\tAnn"});
  CVekLoginWrapper unloaded;
  EXPECT_EQ(unloaded.SignOutAccount(), 1);
  CVekLoginWrapper wrapper;
  ASSERT_EQ(wrapper.LoadLoginLibrary(), 1);
  ASSERT_NE(wrapper.current_account(), nullptr);
  platform::RegWriteDword(platform::Hive::kCurrentUser, kKey, u"autoLogin", 2);
  EXPECT_EQ(wrapper.SignOutAccount(), 1);
  EXPECT_EQ(RegDword(u"autoLogin"), 2u);
  EXPECT_EQ(wrapper.current_account(), nullptr);
  EXPECT_EQ(CLoginSharedState::Get().sign_in_state(), 0);
  EXPECT_EQ(wrapper.SignOutAccount(), 0);
  // SaveLastAccount writes the three values, and autoLogin from the account
  // that it restores.
  wrapper.SaveLastAccount(1, u"ann");
  std::u16string user;
  ASSERT_TRUE(platform::RegReadString(platform::Hive::kCurrentUser, kKey, u"IDLastedU", &user));
  EXPECT_EQ(user, u"ann");
  EXPECT_EQ(RegDword(u"IDLastedT"), 1u);
  EXPECT_EQ(RegDword(u"IDLastedL"), 0u);
  EXPECT_EQ(RegDword(u"autoLogin"), 1u);
}

TEST_F(LoginServiceTest, LoginPageArguments) {
  CVekLoginWrapper wrapper;
  CLoginSharedState& state = CLoginSharedState::Get();
  using Args = std::vector<std::string>;
  const Args head = {"VekUHelper", "\\from=pel", "\\page=LoginPage", "\\url=UI.Login.DoModal"};
  struct Case {
    uint32_t parent;
    const char16_t* config;
    const char16_t* title;
    int32_t fast_dialog;
    Args tail;
  };
  const Case cases[] = {
      {0, nullptr, u"My Title", 0, {"\\param=", "Title:My Title"}},
      {0x7FFFFFFF, u"cfg", nullptr, 0, {"\\param=ParentWnd:2147483647", "IsFastDlg=1", "Cfg:cfg"}},
      {0xFFFFFFFE, u"cfg", nullptr, -1, {"\\param=ParentWnd:-2", "IsFastDlg=0", "Cfg:cfg"}},
      {0, u"c", u"t", 1, {"\\param=", "IsFastDlg=1", "Cfg:c", "Title:t"}},
      // Texts of other processes stay one argument each and cannot switch
      // the launch route.
      {0,
       u"x\" --evil \"/lowpriv/low/lowprivpriv\\",
       u"a\\\" b",
       0,
       {"\\param=", "IsFastDlg=1", "Cfg:x\" --evil \"\\", "Title:a\\\" b"}},
  };
  size_t launches = 0;
  for (const Case& c : cases) {
    state.set_fast_dialog(c.fast_dialog);
    EXPECT_EQ(wrapper.OpenLoginPage(c.parent, u"pel", c.config, c.title), 1);
    ++launches;
    ASSERT_TRUE(WaitForLaunches(launches));
    Args expected = head;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(HelperLaunches()[launches - 1], expected);
  }
  EXPECT_EQ(wrapper.OpenRegisterPage(0, u"pel"), 1);
  ASSERT_TRUE(WaitForLaunches(++launches));
  EXPECT_EQ(HelperLaunches().back(),
            (Args{"VekUHelper", "\\from=pel", "\\page=LoginPage", "\\url=UI.Reg.DoModal"}));
  std::filesystem::remove(InstallFolder() + "/" + Native("utils/VekUHelper.exe"));
  EXPECT_EQ(wrapper.OpenLoginPage(0, u"pel", nullptr, nullptr), 0);
  EXPECT_EQ(wrapper.OpenRegisterPage(0, u"pel"), 0);
}

// The files of a complete package, with the given versions of the main
// program and the user-centre module (empty: no version resource).
void WritePackage(const std::string& main_program, const std::string& user_centre) {
  WriteInstallFile("Config/newui/themes/default/tolvidX/tolvid_new_theme.ui", "ui");
  WriteInstallFile(Native("utils/VekUKeepAlive.dll"), "keep");
  WriteInstallFile(Native("VekTolv.exe"), main_program);
  WriteInstallFile(Native("VekUCenter.dll"), user_centre);
}

TEST_F(LoginServiceTest, PackageNeededByFilesAndVersions) {
  using logintest::PeImageWithVersion;
  struct Case {
    std::string main_program;
    std::string user_centre;
    bool needed;
  };
  const Case cases[] = {
      {PeImageWithVersion(1, 1, 0, 1001), PeImageWithVersion(11, 0, 0, 1011), false},
      {PeImageWithVersion(1, 1, 0, 1001), PeImageWithVersion(11, 0, 0, 1010), true},
      {PeImageWithVersion(11, 0, 0, 5), PeImageWithVersion(11, 0, 0, 1011), false},
      {PeImageWithVersion(10, 9, 0, 1), PeImageWithVersion(11, 0, 0, 2000), true},
      {PeImageWithVersion(11, 0, 0, 1240), PeImageWithVersion(11, 0, 0, 1011), false},
      {PeImageWithVersion(11, 0, 0, 1240), PeImageWithVersion(11, 0, 0, 1010), true},
      // A main program without version information compares false for "<".
      {"no version", PeImageWithVersion(11, 0, 0, 1011), false},
      {"no version", "no version", true},
  };
  for (const Case& c : cases) {
    WritePackage(c.main_program, c.user_centre);
    EXPECT_EQ(tolvid::IsPackageNeeded(), c.needed) << &c - cases;
  }
  std::filesystem::remove(InstallFolder() + "/" + Native("utils/VekUKeepAlive.dll"));
  EXPECT_TRUE(tolvid::IsPackageNeeded());
}

TEST_F(LoginServiceTest, InstallerStartsOnceWithinSixtySeconds) {
  WritePackage(PeImageWithVersion(1, 1, 0, 1001), PeImageWithVersion(11, 0, 0, 1010));
  EXPECT_EQ(tolvid::InstallTolvidPackageIfNeeded(), 1);
  g_tick += 59999;
  EXPECT_EQ(tolvid::InstallTolvidPackageIfNeeded(), 0);
  ASSERT_TRUE(WaitForLaunches(1));
  EXPECT_EQ(HelperLaunches()[0],
            (std::vector<std::string>{"VekUHelper", "\\from=tolv", "\\page=install", "\\param="}));
  g_tick += 1;
  EXPECT_EQ(tolvid::InstallTolvidPackageIfNeeded(), 1);
  ASSERT_TRUE(WaitForLaunches(2));

  // The user-centre program missing: command 1400 starts the installer each
  // time with its parameter text, as one argument.
  std::filesystem::remove(InstallFolder() + "/" + Native("utils/DozEruzerAda.exe"));
  StartService();
  auto command = Command(1400, u"a b\" /x");
  command.data = 1;
  command.value = 77;
  EXPECT_EQ(Send(tolvid::kLoginReqCommand, &command, sizeof command), 0);
  EXPECT_EQ(Send(tolvid::kLoginReqCommand, &command, sizeof command), 0);
  ASSERT_TRUE(WaitForLaunches(4));
  const std::string param =
      "\\param=s_exepath:\\utils\\DozEruzerAda.exe| s_argument:a b\" /x| n_isnotquiet:1| "
      "n_parentwnd:77|";
  EXPECT_EQ(HelperLaunches()[3],
            (std::vector<std::string>{"VekUHelper", "\\from=tolv", "\\page=install", param}));
  // With the program present it is started with the text as its argument.
  LinkInstallFile(vektest::StageDir() + "/" + Native("utils/DozEruzerAda.exe"),
                  InstallFolder() + "/" + Native("utils/DozEruzerAda.exe"));
  EXPECT_EQ(Send(tolvid::kLoginReqCommand, &command, sizeof command), 1);
  ASSERT_TRUE(WaitForLaunches(5));
  EXPECT_EQ(HelperLaunches()[4], (std::vector<std::string>{"DozEruzerAda", "a b\" /x"}));
}

}  // namespace
}  // namespace logintest
