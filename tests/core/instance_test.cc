// The experience-login instance as its flows and the host see it: sign-in
// completion and undo from the flow's report, sign-out, member actions, the
// pending award left by another process, the nickname override and the
// result message to the login service window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "core/notify.h"
#include "core/user_info_data.h"
#include "core_test_util.h"
#include "instance/vek_exp_login_impl.h"
#include "instance/vek_exp_login_proxy.h"
#include "login_fixture.h"
#include "net/cookie_params_mode.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/named_objects.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "recording_factory.h"
#include "stores/today_priv_status.h"
#include "stores/today_task_status.h"
#include "support/install_paths.h"
#include "support/share_data.h"
#include "test_env.h"
#include "tolvid/tolvid.h"

namespace tolvid {
namespace {

using coretest::ChildClient;
using coretest::GotLines;
using coretest::MadeHandler;

// Daily status stores of this test, standing in for the stores that are
// built with the store subsystem: they hold what the test puts in and record
// what the instance asks them to change.
class TestTaskStatus : public CTodayTaskStatus {
 public:
  std::map<int32_t, TaskStatus> tasks;
  std::vector<std::pair<int32_t, int32_t>> set_available;

  void Clear() override { tasks.clear(); }
  void AddTaskStatus(int32_t id, const TaskStatus& status) override { tasks.emplace(id, status); }
  void OnTaskDone(int32_t, int32_t, int32_t, const std::u16string&) override {}
  int32_t GetTaskStatus(int32_t id, TaskStatus* out) override {
    auto it = tasks.find(id);
    if (it == tasks.end()) return 0;
    *out = it->second;
    return 1;
  }
  int32_t IsFinished(int32_t id) override { return tasks.count(id) ? tasks[id].finished : 0; }
  int32_t GetLastExp(int32_t id) override { return tasks.count(id) ? tasks[id].lastexp : 0; }
  int32_t IsTaskAvailable(int32_t id) override { return tasks.count(id) ? tasks[id].available : 0; }
  void SetAvailable(int32_t id, int32_t value) override { set_available.emplace_back(id, value); }
  int32_t HasTaskStatus(int32_t id) override { return tasks.count(id) ? 1 : 0; }
  int32_t HasNewTask() override { return 0; }
};

class TestPrivStatus : public CTodayPrivStatus {
 public:
  std::vector<int32_t> got;
  std::vector<std::pair<int32_t, int32_t>> marked;
  std::vector<int32_t> refreshed;

  void Clear() override {}
  void AddPrivStatus(int32_t, const PrivStatus&) override {}
  int32_t MarkGot(int32_t id, int32_t time) override {
    marked.emplace_back(id, time);
    return 1;
  }
  int32_t SetUse(int32_t, int32_t, int32_t) override { return 1; }
  int32_t IsGot(int32_t id) override {
    return std::find(got.begin(), got.end(), id) != got.end() ? 1 : 0;
  }
  void RefreshSwitch(int32_t id) override { refreshed.push_back(id); }
  int32_t HasPrivStatus(int32_t) override { return 0; }
};

TestTaskStatus g_task_status;
TestPrivStatus g_priv_status;

class InstanceTest : public coretest::LoginFixture {
 protected:
  // What the login-experience flow reports when it ends.
  static SignInResultRecord SignInRecord(const char16_t* key, bool success, int32_t error) {
    SignInResultRecord record{};
    record.size = sizeof(record);
    record.success = success ? 1 : 0;
    record.error_code = error;
    platform::CopyToArray(key, record.product_key, std::size(record.product_key));
    return record;
  }

  static void StoreUser(const char16_t* key, const std::u16string& account_id) {
    UserInfo info;
    info.account_type = 3;
    info.account_id = account_id;
    info.user_name = u"user@example";
    info.nickname = u"Nick";
    info.head_image = u"head.png";
    CUserInfoData::GetInstance().SetUserInfo(key, info);
  }

  static void ReportSignIn(const char16_t* key, bool success = true, int32_t error = 0) {
    const SignInResultRecord record = SignInRecord(key, success, error);
    EXPECT_EQ(Notify(key, kNotifySignInResult, &record, sizeof(record)), 1);
  }

  static std::u16string Text(const char16_t* key, const char16_t* name) {
    char16_t buffer[256] = {0};
    uint32_t size = sizeof(buffer) - 2;
    const std::u16string full = PropertyName(key, name);
    if (GetShareData() == nullptr ||
        GetShareData()->GetBytes(full.c_str(), buffer, &size, 1) == 0) {
      return u"<absent>";
    }
    return std::u16string(buffer, platform::BoundedLength(buffer, size / 2));
  }

  static int32_t Int(const char16_t* key, const char16_t* name, int32_t absent = -999) {
    int32_t value = absent;
    GetIntProperty(key, name, &value);
    return value;
  }

  static bool EventExists(const char16_t* key) {
    return platform::NamedEvent::Exists(
        platform::FormatW(CVekExpLoginImpl::kSignInEventFormat, key));
  }
};

TEST_F(InstanceTest, SignInReportCompletesTheSignIn) {
  auto client = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pel");
  ASSERT_TRUE(client);
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  StoreUser(u"pel", u"acc-1");
  EXPECT_FALSE(EventExists(u"pel"));

  ReportSignIn(u"pel");
  std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(u"pel");
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(instance->signed_in());
  EXPECT_TRUE(EventExists(u"pel"));
  EXPECT_EQ(Int(u"pel", u"login_status"), 1);
  EXPECT_EQ(Text(u"pel", u"user_name"), u"user@example");
  EXPECT_EQ(Text(u"pel", u"nike_name"), u"Nick");
  EXPECT_EQ(Text(u"pel", u"zid"), u"acc-1");
  EXPECT_EQ(Text(u"pel", u"head_image"), u"head.png");
  EXPECT_EQ(Int(u"pel", u"account_type"), 3);
  EXPECT_EQ(Text(u"pel", u"real_email"), u"user@example");
  EXPECT_EQ(Text(u"pel", u"real_username"), u"Nick");
  EXPECT_EQ(Int(u"pel", u"msg_handle"), static_cast<int32_t>(instance->window().hwnd()));
  // The process-wide track (1) and day roll-over (2) handlers, the VIP fetch
  // and the score upgrade.
  EXPECT_EQ(instance->timer_manager().RegisteredIds(), (std::vector<int32_t>{1, 2, 10, 1001}));
  // The report itself reaches the clients.
  EXPECT_EQ(GotLines(client->Drain(), kNotifySignInResult).size(), 1u);

  // The VIP fetch has run at once (tick-now, dispatched while the test
  // waited for the client), the score upgrade waits; on the window's thread
  // with the product key.
  std::vector<MadeHandler> made;
  for (const auto& m : factory_->made()) made.push_back(m);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].kind, "VipZuan");
  EXPECT_EQ(made[1].kind, "UpgradeScore");
  PumpPosted();
  EXPECT_EQ(instance->timer_manager().RegisteredIds(), (std::vector<int32_t>{1, 2, 1001}));
  ASSERT_EQ(factory_->runs().size(), 1u);
  EXPECT_EQ(factory_->runs()[0].kind, "VipZuan");
  EXPECT_EQ(factory_->runs()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(factory_->runs()[0].product_key, u"pel");

  // Signed in: a second SignIn answers 1 without starting anything.
  UserAccountRecord record{};
  platform::CopyToArray(u"acc-2", record.account_id, std::size(record.account_id));
  EXPECT_EQ(login_->SignIn(u"pel", record, 0), 1);
  UserInfo stored;
  ASSERT_TRUE(CUserInfoData::GetInstance().GetUserInfo(u"pel", &stored));
  EXPECT_EQ(stored.account_id, u"acc-1");
  login_->Stop(u"pel");
}

// Flows report from the network module's thread; the timer work the report
// schedules still runs on the window's thread.
TEST_F(InstanceTest, SignInReportFromAnotherThread) {
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  StoreUser(u"pel", u"acc-3");
  std::thread([] { ReportSignIn(u"pel"); }).join();
  std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(u"pel");
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(instance->signed_in());
  EXPECT_TRUE(factory_->runs().empty());
  PumpPosted();  // tick-now and the window timer's start
  ASSERT_EQ(factory_->runs().size(), 1u);
  EXPECT_EQ(factory_->runs()[0].kind, "VipZuan");
  EXPECT_EQ(factory_->runs()[0].thread, std::this_thread::get_id());
  std::thread([this] { login_->SignOut(u"pel", kQuietMarker); }).join();
  EXPECT_FALSE(instance->signed_in());
  PumpPosted();
  login_->Stop(u"pel");
}

TEST_F(InstanceTest, FailedSignInReportUndoesTheSignIn) {
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  ASSERT_TRUE(SetIntProperty(u"pel", u"score", 3));
  ASSERT_TRUE(SetIntProperty(u"tolv", u"score", 4));
  ReportSignIn(u"pel", false, 77);
  std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(u"pel");
  EXPECT_FALSE(instance->signed_in());
  EXPECT_FALSE(EventExists(u"pel"));
  EXPECT_EQ(Int(u"pel", u"score"), -999);  // the product's properties are reset
  EXPECT_EQ(Int(u"tolv", u"score"), 4);    // other products keep theirs
  EXPECT_TRUE(instance->timer_manager().RegisteredIds().empty());
  EXPECT_TRUE(factory_->made().empty());
  login_->Stop(u"pel");
}

TEST_F(InstanceTest, SignOutEndsTheSignInAndBroadcasts792) {
  auto client = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pel");
  ASSERT_TRUE(client);
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  StoreUser(u"pel", u"acc-9");
  ReportSignIn(u"pel");
  client->Drain();

  login_->SignOut(u"pel", 3);
  EXPECT_FALSE(EventExists(u"pel"));
  EXPECT_EQ(Int(u"pel", u"login_status"), 0);
  EXPECT_TRUE(FindInstance(u"pel")->timer_manager().RegisteredIds().empty());
  const std::vector<std::string> got = GotLines(client->Drain(), kNotifySignOut);
  ASSERT_EQ(got.size(), 1u);
  // size 208, a sign-in was active (0), reason 3, 0, "pel".
  EXPECT_NE(got[0].find("d0000000000000000300000000000000700065006c00"), std::string::npos)
      << got[0];

  // The quiet marker signs out without a broadcast, here through Notify.
  ReportSignIn(u"pel");
  client->Drain();
  SignOutRecord quiet{};
  quiet.size = sizeof(quiet);
  quiet.reason = kQuietMarker;
  EXPECT_EQ(Notify(u"pel", kNotifySignOut, &quiet, sizeof(quiet)), 1);
  EXPECT_FALSE(EventExists(u"pel"));
  EXPECT_TRUE(client->Drain().empty());
  ReportSignIn(u"pel");
  client->Drain();
  login_->SignOut(u"pel", kQuietMarker);
  EXPECT_FALSE(EventExists(u"pel"));
  EXPECT_TRUE(client->Drain().empty());
  login_->Stop(u"pel");
}

TEST_F(InstanceTest, AwardAndScoreActions) {
  auto client = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pel");
  ASSERT_TRUE(client);
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  ReportSignIn(u"pel");
  client->Drain();
  factory_->Reset();

  struct Case {
    int32_t code, first, second, result;
    bool schedules;
  } cases[] = {
      {200, 999, 10, 1, false}, {200, 1000, 0, 1, false}, {200, 1000, 100, 1, false},
      {200, 1000, 99, 0, true}, {200, 1500, 1, 0, true},  {201, 0, 0, 1, false},
      {1, 1000, 1, 0, false},   {101, 1, 1, 0, false},    {102, 1, 1, 0, false},
      {999, 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.first << " " << c.second);
    const size_t before = factory_->made().size();
    EXPECT_EQ(login_->DoAction(u"pel", c.code, 0, c.first, c.second), c.result);
    EXPECT_EQ(factory_->made().size(), before + (c.schedules ? 1 : 0));
  }
  // 200 awards at once: amount given, no tip, run by the posted tick-now.
  const MadeHandler award = factory_->made().back();
  EXPECT_EQ(award.kind, "AddExp");
  EXPECT_EQ(award.args, (std::vector<int64_t>{1500, 1, 0, 0}));
  PumpPosted();
  EXPECT_FALSE(factory_->runs().empty());

  // 100 awards later (interval 5: the next tick) when the task is not done.
  EXPECT_EQ(login_->DoAction(u"pel", 100, 0, 1234, 0), 0);
  EXPECT_EQ(factory_->made().back().args, (std::vector<int64_t>{1234, 0, 0, 1}));

  // 201 changes the score only to a positive sum, and says so with 815.
  ASSERT_TRUE(SetIntProperty(u"pel", u"score", 3));
  EXPECT_EQ(login_->DoAction(u"pel", 201, 0, -5, 0), 0);
  EXPECT_EQ(Int(u"pel", u"score"), 3);
  EXPECT_TRUE(client->Drain().empty());
  EXPECT_EQ(login_->DoAction(u"pel", 201, 0, 4, 0), 0);
  EXPECT_EQ(Int(u"pel", u"score"), 7);
  const std::vector<std::string> got = GotLines(client->Drain(), kNotifyMemberChange);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find(" 80 50000000050000000000000000000000700065006c00"), std::string::npos)
      << got[0];
  login_->Stop(u"pel");
}

TEST_F(InstanceTest, PendingAwardIsTakenOnlyAbove1000) {
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  ASSERT_TRUE(SetIntById(1002, 1000));
  ASSERT_TRUE(SetIntById(1003, 55));
  ReportSignIn(u"pel");
  int32_t value = 0;
  ASSERT_TRUE(GetIntById(1002, &value));
  EXPECT_EQ(value, 1000);
  ASSERT_TRUE(GetIntById(1003, &value));
  EXPECT_EQ(value, 55);
  login_->SignOut(u"pel", kQuietMarker);

  factory_->Reset();
  ASSERT_TRUE(SetIntById(1002, 1001));
  ASSERT_TRUE(SetIntById(1003, 77));
  ASSERT_TRUE(SetIntById(1004, 4005));
  ReportSignIn(u"pel");
  for (int32_t id : {1002, 1003, 1004}) {
    ASSERT_TRUE(GetIntById(id, &value));
    EXPECT_EQ(value, 0) << id;
  }
  std::vector<MadeHandler> delayed;
  for (const MadeHandler& m : factory_->made()) {
    if (m.kind == "DelayAddExp") delayed.push_back(m);
  }
  ASSERT_EQ(delayed.size(), 1u);
  EXPECT_EQ(delayed[0].args, (std::vector<int64_t>{1001, 4005, 77, 0}));
  std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(u"pel");
  auto ids = instance->timer_manager().RegisteredIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), 9), ids.end());

  // An award of another task leaves the pending reply alone; the pending
  // task's result (failed) replaces the delayed award with its reply.
  AwardResultRecord award{};
  award.size = sizeof(award);
  award.task_id = 1002;
  award.result = 1;
  Notify(u"pel", kNotifyAwardResult, &award, sizeof(award));
  award.task_id = 1001;
  award.result = 0;
  Notify(u"pel", kNotifyAwardResult, &award, sizeof(award));
  Notify(u"pel", kNotifyAwardResult, &award, sizeof(award));  // no longer pending
  delayed.clear();
  for (const MadeHandler& m : factory_->made()) {
    if (m.kind == "DelayAddExp") delayed.push_back(m);
  }
  ASSERT_EQ(delayed.size(), 2u);
  EXPECT_EQ(delayed[1].args, (std::vector<int64_t>{1001, 4005, 77, -1}));
  login_->Stop(u"pel");
}

// The decisions that rest on the product's daily status stores.
TEST_F(InstanceTest, OperationsThatAskTheDailyStatusStores) {
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  ReportSignIn(u"pel");
  std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(u"pel");
  ASSERT_NE(instance, nullptr);
  TodayTaskStatusStores().Install(
      [](std::u16string_view) -> CTodayTaskStatus* { return &g_task_status; });
  TodayPrivStatusStores().Install(
      [](std::u16string_view) -> CTodayPrivStatus* { return &g_priv_status; });
  g_task_status.tasks[1005].finished = 1;
  g_task_status.tasks[1005].available = 0;
  g_task_status.tasks[1004].finished = 1;
  g_task_status.tasks[1004].lastexp = 12;
  g_priv_status.got = {2001};

  // A task done today needs no request, unless the quiet marker repeats it.
  EXPECT_EQ(instance->AddExp(1005, 10, 0), 1);
  // The repeat goes to the award flow (whose 794 reports that this user,
  // without cookies, could not be sent).
  EXPECT_EQ(instance->AddExp(1005, 10, kQuietMarker), 1);
  EXPECT_EQ(instance->AddExp(1004, 10, 0), 1);  // online time capped for today
  factory_->Reset();
  EXPECT_EQ(login_->DoAction(u"pel", 100, 0, 1005, 0), 1);
  EXPECT_TRUE(factory_->made().empty());

  EXPECT_EQ(instance->GetPrivilege(2001, 0, 0), 1);  // already obtained
  EXPECT_EQ(instance->UsePrivilege(2002, 1, 0), 0);  // not obtained

  // The host's switches reach the stores of a signed-in user.
  EXPECT_EQ(login_->SetValue(u"pel", 500001, 0, 1005), 1);
  EXPECT_EQ(g_task_status.set_available, (std::vector<std::pair<int32_t, int32_t>>{{1005, 0}}));
  EXPECT_EQ(login_->SetValue(u"pel", 400001, 0, 2001), 1);
  EXPECT_EQ(g_priv_status.refreshed, std::vector<int32_t>{2001});

  // A privilege granted locally is marked at the service time and announced
  // by the handler of id 11.
  EXPECT_EQ(login_->SetValue(u"pel", 400002, 0, 2003), 1);
  EXPECT_EQ(
      g_priv_status.marked,
      (std::vector<std::pair<int32_t, int32_t>>{{2003, CUserInfoData::GetServerTime(u"pel")}}));
  ASSERT_FALSE(factory_->made().empty());
  EXPECT_EQ(factory_->made().back().kind, "LocalGetPriv");
  EXPECT_EQ(factory_->made().back().args, std::vector<int64_t>{2003});
  const std::vector<int32_t> ids = instance->timer_manager().RegisteredIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), 11), ids.end());

  TodayTaskStatusStores().Install(nullptr);
  TodayPrivStatusStores().Install(nullptr);
  login_->Stop(u"pel");
}

// The nickname file lives under the install folder; this test gives the
// process an install folder of its own with a copy of the network module.
TEST_F(InstanceTest, NicknameOverrideNeedsTypeOneAndTheSameAccount) {
  namespace fs = std::filesystem;
  const std::string install = vektest::TempRoot() + "/install";
  fs::create_directories(install + "/Config/tolvId/NickName");
  const std::string network_module =
      "/" + platform::Utf16ToUtf8(platform::ModuleFileName(u"VekNetUL.dll"));
  fs::copy_file(vektest::StageDir() + network_module, install + network_module);
  platform::RegWriteString(platform::Hive::kLocalMachine, kAppPathsKey, kAppPathsValue,
                           platform::Utf8ToUtf16(install));
  const std::string ini = install + "/Config/tolvId/NickName/NickNameCfg.ini";
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  StoreUser(u"pel", u"Acc-7");

  struct Case {
    const char* file;
    const char16_t* expected;
  } cases[] = {
      {"[UserOrNick]\nnametype=1\nuserid=Acc-7\nnickname=Shown\n", u"Shown"},
      {"[UserOrNick]\nnametype=0\nuserid=Acc-7\nnickname=Shown\n", u"<absent>"},
      {"[UserOrNick]\nnametype=1\nuserid=acc-7\nnickname=Shown\n", u"<absent>"},
      {"[UserOrNick]\nnametype=1\nuserid=\nnickname=Shown\n", u"<absent>"},
      {"[UserOrNick]\nnametype=1\nuserid=Acc-7\nnickname=\n", u"<absent>"},
      {"[UserOrNick]\nuserid=Acc-7\nnickname=Shown\n", u"<absent>"},
      {"[UserOrNick]\nnametype=1\nuserid=Acc-7\nnickname=A-very-long-nickname-cut-here\n",
       u"A-very-long-nickname-cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ofstream(ini, std::ios::trunc) << c.file;
    ResetProductProperties(u"tolv");
    ReportSignIn(u"pel");
    // The override always belongs to the suite's own product.
    EXPECT_EQ(Text(u"tolv", u"real_nikename"), c.expected);
    EXPECT_EQ(Text(u"tolv", u"nike_name"), c.expected);
    EXPECT_EQ(Text(u"pel", u"nike_name"), u"Nick");
    login_->SignOut(u"pel", kQuietMarker);
  }
  login_->Stop(u"pel");
}

TEST_F(InstanceTest, SuiteProductTellsTheLoginServiceWindow) {
  auto service = ChildClient::Window("JxVekLoginMgrWnd", "");
  ASSERT_TRUE(service);
  for (const char16_t* key : {u"tolv", u"TOLV", u"pel"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(key));
    ASSERT_EQ(login_->Start(key, 0), 1);
    ReportSignIn(key);
    ReportSignIn(key, false, 1234);
    const std::vector<std::string> got = GotLines(service->Drain(), kLoginMgrExpLoginResult);
    if (std::u16string(key) == u"pel") {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(got.size(), 2u);
      ExpLoginResultRecord ok{20, 1, 0, {0, 0}};
      ExpLoginResultRecord failed{20, 0, 1234, {0, 0}};
      EXPECT_NE(got[0].find(" 15 20 " + coretest::Hex(&ok, sizeof(ok))), std::string::npos)
          << got[0];
      EXPECT_NE(got[1].find(" 15 20 " + coretest::Hex(&failed, sizeof(failed))), std::string::npos)
          << got[1];
    }
    login_->Stop(key);
  }
}

// A record counts for a pre-broadcast handler when it holds the fields the
// handler reads; trailing bytes are ignored and shorter records count as none.
TEST_F(InstanceTest, NotifyNeedsARegisteredInstanceAndTheFieldsItReads) {
  auto client = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pel");
  ASSERT_TRUE(client);
  const SignInResultRecord record = SignInRecord(u"pel", true, 0);
  EXPECT_EQ(Notify(u"pel", kNotifySignInResult, &record, sizeof(record)), 0);
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  // A 791 without the whole error code is broadcast but completes nothing.
  EXPECT_EQ(Notify(u"pel", kNotifySignInResult, &record, 19), 1);
  EXPECT_FALSE(FindInstance(u"pel")->signed_in());
  EXPECT_EQ(Notify(u"pel", kNotifySignInResult, nullptr, 0), 1);
  EXPECT_FALSE(FindInstance(u"pel")->signed_in());
  EXPECT_EQ(GotLines(client->Drain(), kNotifySignInResult).size(), 2u);
  // Up to the error code is enough.
  EXPECT_EQ(Notify(u"pel", kNotifySignInResult, &record, 20), 1);
  EXPECT_TRUE(FindInstance(u"pel")->signed_in());
  // Signed in, the local privilege grant still needs the privilege store
  // (none can be obtained while no store lookup is installed).
  TodayPrivStatusStores().Install(nullptr);
  EXPECT_EQ(login_->SetValue(u"pel", 400002, 0, 1005), 0);

  // The quiet 792 needs only the reason: 12 bytes are quiet and sign out,
  // 11 bytes are broadcast and sign nothing out.
  SignOutRecord quiet{};
  quiet.size = sizeof(quiet);
  quiet.reason = kQuietMarker;
  client->Drain();
  EXPECT_EQ(Notify(u"pel", kNotifySignOut, &quiet, 11), 1);
  EXPECT_TRUE(FindInstance(u"pel")->signed_in());
  EXPECT_EQ(GotLines(client->Drain(), kNotifySignOut).size(), 1u);
  EXPECT_EQ(Notify(u"pel", kNotifySignOut, &quiet, 12), 1);
  EXPECT_FALSE(FindInstance(u"pel")->signed_in());
  EXPECT_TRUE(GotLines(client->Drain(), kNotifySignOut).empty());
  login_->Stop(u"pel");
}

// The cookie parameters are switched on by a sign-in within 7 days of the
// recorded date, and a sign-out refreshes a date older than 7 days.
TEST_F(InstanceTest, CookieDateSwitchesCookieParametersAndIsRefreshed) {
  const platform::LocalTime now = platform::LocalTimeNow();
  const int32_t today = now.year * 365 + now.month * 30 + now.day;
  const std::u16string ini = GetUserDataFolder() + u"/tolvid.ini";
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  UserAccountRecord record{};

  ASSERT_TRUE(platform::WritePrivateProfileString(u"AddCookie", u"adddate",
                                                  platform::ToWide(today - 7), ini));
  login_->SignIn(u"pel", record, 0);
  EXPECT_FALSE(IsCookieParamsModeOn());
  login_->SignOut(u"pel", kQuietMarker);
  EXPECT_EQ(platform::GetPrivateProfileInt(u"AddCookie", u"adddate", 0, ini), today - 7);

  ASSERT_TRUE(platform::WritePrivateProfileString(u"AddCookie", u"adddate",
                                                  platform::ToWide(today - 6), ini));
  login_->SignIn(u"pel", record, 0);
  EXPECT_TRUE(IsCookieParamsModeOn());

  for (int32_t age : {7, 8}) {
    ASSERT_TRUE(platform::WritePrivateProfileString(u"AddCookie", u"adddate",
                                                    platform::ToWide(today - age), ini));
    login_->SignOut(u"pel", kQuietMarker);
    EXPECT_EQ(platform::GetPrivateProfileInt(u"AddCookie", u"adddate", 0, ini),
              age > 7 ? today : today - age);
  }
  login_->Stop(u"pel");
}

}  // namespace
}  // namespace tolvid
