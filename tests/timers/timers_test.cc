// The timer handlers on a started, signed-in instance: what client requests
// register and what the handlers send to the product's client window (a real
// process), with the ticks driven by the test; the day roll-over, the track
// run and the VIP fetch against the stores, the properties and the local
// member service.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/task_definition.h"
#include "core/notify.h"
#include "core/timer_pass_day.h"
#include "core/timer_track.h"
#include "core_test_util.h"
#include "flows/login_profile_tip.h"
#include "instance/vek_exp_login_impl.h"
#include "instance/vek_exp_login_proxy.h"
#include "member_service_runner.h"
#include "net/task_factory.h"
#include "net/vip_records.h"
#include "net_test_env.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "stores/cdn_task_data.h"
#include "stores/profile_list_impl.h"
#include "stores/today_priv_status_impl.h"
#include "stores/today_task_status_impl.h"
#include "support/share_data.h"
#include "test_env.h"
#include "timers/timer_add_exp.h"
#include "timers/timer_delay_add_exp.h"
#include "timers/timer_upgrade_score.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

namespace tolvid {
namespace {

using coretest::ChildClient;

// One WM_COPYDATA the client process reported: code, size and the first 32
// bytes.
struct Got {
  uint32_t code = 0;
  uint32_t size = 0;
  std::vector<uint8_t> head;
  // The 32-bit field at `index` (0 for a field past the reported head).
  int32_t Field(size_t index) const {
    int32_t value = 0;
    if ((index + 1) * 4 <= head.size()) std::memcpy(&value, head.data() + index * 4, 4);
    return value;
  }
};

std::optional<Got> ParseGot(const std::string& line) {
  std::istringstream words(line);
  std::string verb, hex;
  unsigned hwnd = 0;
  Got got;
  if (!(words >> verb >> hwnd >> got.code >> got.size >> hex) || verb != "got") return {};
  for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
    got.head.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return got;
}

std::vector<Got> Of(const std::vector<std::string>& lines, uint32_t code) {
  std::vector<Got> out;
  for (const std::string& line : lines) {
    if (std::optional<Got> got = ParseGot(line); got && got->code == code) out.push_back(*got);
  }
  return out;
}

std::string Utf16Hex(const std::u16string& text) {
  return coretest::Hex(text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

int32_t Int(const char16_t* key, const char16_t* name) {
  int32_t value = -1;
  return GetIntProperty(key, name, &value) ? value : -1;
}

// A service time whose local time of day today is hh:mm:ss.
int32_t TodayAt(int hour, int minute, int second) {
  platform::LocalTime local = platform::LocalTimeNow();
  local.hour = hour;
  local.minute = minute;
  local.second = second;
  return static_cast<int32_t>(platform::FromLocalTime(local));
}

class TimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::PrepareProcess();
    // Installs the store managers and the timer handlers.
    login_ = CreateExpLogin();
    ASSERT_NE(login_, nullptr);
  }

  void TearDown() override {
    if (!key_.empty()) login_->Stop(key_.c_str());
  }

  // Starts the member service; the settings point every host at it. It
  // stops after the instance, whose network module would otherwise keep
  // connections that the service waits for.
  void StartService() {
    ASSERT_TRUE(service_.Start({"--user", nettest::MemberServiceUserArg()}));
    nettest::UseDeploySettings(service_.deploy_config());
  }

  // Starts the instance of `key` with a client window of the product in
  // another process, and completes the sign-in as the sign-in flow's report
  // does. The window timer is stopped: every tick comes from the test.
  // `before_report` runs just before the report, with the client up.
  void StartSignedIn(const std::u16string& key,
                     const std::function<void()>& before_report = nullptr) {
    client_ = ChildClient::Window("JxVekExpClient", "JxVekExpClient_" + platform::Utf16ToUtf8(key));
    ASSERT_TRUE(client_);
    ASSERT_EQ(login_->Start(key.c_str(), 0), 1);
    key_ = key;
    if (before_report) before_report();
    nettest::SignInUser(key.c_str());
    SignInResultRecord report{};
    report.size = sizeof(report);
    report.success = 1;
    platform::CopyToArray(key, report.product_key, std::size(report.product_key));
    Notify(key, kNotifySignInResult, &report, sizeof(report));
    instance_ = FindInstance(key);
    ASSERT_NE(instance_, nullptr);
    ASSERT_TRUE(instance_->signed_in());
    instance_->window().StopTimer();
    Drain();
    ASSERT_EQ(Of(lines_, kNotifySignInResult).size(), 1u);
  }

  // Every message the client got so far (pumping this thread meanwhile, so
  // a posted tick-now runs).
  const std::vector<std::string>& Drain() {
    for (std::string& line : client_->Drain()) lines_.push_back(std::move(line));
    return lines_;
  }
  std::vector<Got> Take(uint32_t code) { return Of(TakeAll(), code); }
  // Every message so far; the next Drain starts afresh.
  std::vector<std::string> TakeAll() {
    Drain();
    std::vector<std::string> all;
    all.swap(lines_);
    return all;
  }
  // Waits up to 20 s for a message of `code` (replies arrive on the network
  // thread); the first one.
  std::optional<Got> WaitFor(uint32_t code) {
    for (int i = 0; i < 200; ++i) {
      if (std::vector<Got> got = Of(lines_, code); !got.empty()) return got[0];
      if (std::optional<std::string> line = client_->NextLine(100)) lines_.push_back(*line);
    }
    return {};
  }
  void Request(uint32_t code, const std::string& hex) {
    client_->Send(instance_->window().hwnd(), code, hex, true);
  }
  // The calls in the member service's log that `match` accepts.
  template <class Match>
  int LoggedCalls(Match match) {
    int count = 0;
    const Json::Value log = nettest::Control(service_.base_url(), "log");
    for (const Json::Value& entry : log["entries"]) {
      if (match(entry)) ++count;
    }
    return count;
  }
  bool Registered(int32_t id) {
    for (int32_t registered : instance_->timer_manager().RegisteredIds()) {
      if (registered == id) return true;
    }
    return false;
  }

  vektest::MemberServiceRunner service_;
  IVekExpLogin* login_ = nullptr;
  std::u16string key_;
  std::unique_ptr<ChildClient> client_;
  std::shared_ptr<CVekExpLoginImpl> instance_;
  std::vector<std::string> lines_;
};

TEST_F(TimersTest, ClientRequestsRegisterHandlersThatSendAtTheirTick) {
  StartSignedIn(u"tolv");

  // 816: interval 0 is forwarded unchanged at once, 30 at the third tick.
  MessageBridgeRecord bridge{};
  bridge.size = sizeof(bridge);
  bridge.kind = 5001;
  bridge.value = 77;
  bridge.payload[0] = 0xab;
  Request(kReqMessageBridge, coretest::Hex(&bridge, sizeof(bridge)));
  std::vector<Got> forwarded = Take(kNotifyMessageBridge);
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].size, 340u);
  EXPECT_EQ(forwarded[0].Field(1), 5001);
  EXPECT_EQ(forwarded[0].Field(3), 77);
  bridge.interval = 30;
  Request(kReqMessageBridge, coretest::Hex(&bridge, sizeof(bridge)));
  for (int tick = 1; tick <= 3; ++tick) {
    EXPECT_TRUE(Take(kNotifyMessageBridge).empty()) << tick;
    instance_->TickTimers();
  }
  EXPECT_EQ(Take(kNotifyMessageBridge).size(), 1u);
  // Kind 727 marks the privilege of the fourth field used, and forwards
  // nothing.
  CTodayPrivStatusImpl* privileges = CTodayPrivStatusMgr::GetInstance().GetData(u"tolv");
  ASSERT_NE(privileges, nullptr);
  privileges->AddPrivStatus(2003, PrivStatus{});
  bridge.kind = 727;
  bridge.interval = 0;
  bridge.value = 2003;
  Request(kReqMessageBridge, coretest::Hex(&bridge, sizeof(bridge)));
  EXPECT_TRUE(Take(kNotifyMessageBridge).empty());
  PrivStatus used;
  ASSERT_EQ(privileges->GetPrivStatus(2003, &used), 1);
  EXPECT_EQ(used.usestate, 1);
  EXPECT_EQ(used.usetime, 2);

  // 814: a text "kind|amount[|tip]" makes a direct award at the next tick;
  // a refused text registers nothing.
  struct TextCase {
    std::u16string text;
    bool accepted;
    int32_t kind, amount;
    bool tip;
  } texts[] = {
      {u"7|20|Well done", true, 7, 20, true},
      {u"199|3", true, 199, 3, false},
      {u"0|20|x", false, 0, 0, false},
      {u"200|5", false, 0, 0, false},
      {u"7", false, 0, 0, false},
      {u"7|0|x", false, 0, 0, false},
      {u"7|-4", false, 0, 0, false},
      {u"7|abc", false, 0, 0, false},
      {u"abc|5", false, 0, 0, false},
  };
  int32_t incr = 0;
  for (const TextCase& c : texts) {
    const std::string name = platform::Utf16ToUtf8(c.text);
    Request(kReqTextAward, Utf16Hex(c.text));
    EXPECT_EQ(Registered(6), c.accepted) << name;
    instance_->TickTimers();
    const std::vector<std::string> all = TakeAll();
    const std::vector<Got> changes = Of(all, kNotifyMemberChange);
    const std::vector<Got> tips = Of(all, kNotifyAwardTip);
    if (!c.accepted) {
      EXPECT_TRUE(changes.empty()) << name;
      EXPECT_TRUE(tips.empty()) << name;
      continue;
    }
    incr += c.amount;
    ASSERT_EQ(changes.size(), 1u) << name;
    EXPECT_EQ(changes[0].Field(1), c.kind) << name;
    EXPECT_EQ(tips.size(), c.tip ? 1u : 0u) << name;
    EXPECT_EQ(Int(u"tolv", u"incr_exp"), incr) << name;
  }
  // The day's direct awards count in "today_exp".
  EXPECT_EQ(Int(u"tolv", u"today_exp"), incr);

  // 1001: a direct award announced with the request's kind, at once; one
  // without a positive amount awards and announces nothing.
  DirectAwardRequest direct{};
  direct.size = sizeof(direct);
  direct.kind = 9;
  for (int32_t amount : {0, -5}) {
    direct.amount = amount;
    Request(kReqDirectAward, coretest::Hex(&direct, sizeof(direct)));
    EXPECT_TRUE(Take(kNotifyMemberChange).empty()) << amount;
  }
  EXPECT_EQ(Int(u"tolv", u"incr_exp"), incr);
  direct.amount = 3;
  Request(kReqDirectAward, coretest::Hex(&direct, sizeof(direct)));
  std::vector<Got> changes = Take(kNotifyMemberChange);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].size, 80u);
  EXPECT_EQ(changes[0].Field(1), 9);
  EXPECT_EQ(Int(u"tolv", u"incr_exp"), incr + 3);
}

TEST_F(TimersTest, DirectAwardTipCarriesTheTextOfTheRequest) {
  StartSignedIn(u"tolv");
  Request(kReqTextAward, Utf16Hex(u"7|20|Hi"));
  instance_->TickTimers();
  Drain();
  const std::vector<Got> tips = Of(lines_, kNotifyAwardTip);
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0].size, 468u);
  EXPECT_EQ(tips[0].Field(1), 0);   // direct award
  EXPECT_EQ(tips[0].Field(2), 20);  // amount
  std::u16string text(reinterpret_cast<const char16_t*>(tips[0].head.data() + 20), 2);
  EXPECT_EQ(text, u"Hi");
}

TEST_F(TimersTest, TaskAwardsChooseTheirRecordAndTheDelayedAwardAnswersItsWindow) {
  StartSignedIn(u"tolv");
  CCDNTaskData* catalogue = CDNTaskDataStores().GetOrCreate(u"tolv");
  CTodayTaskStatusImpl* tasks = CTodayTaskStatusMgr::GetInstance().GetData(u"tolv");
  ASSERT_NE(catalogue, nullptr);
  ASSERT_NE(tasks, nullptr);
  TaskDefinition definition;
  definition.exp = 5;
  definition.cnname = u"Scan";
  catalogue->AddTask(1005, definition);
  catalogue->AddTask(1007, definition);
  TaskStatus open;
  open.limitday = 3;
  tasks->AddTaskStatus(1005, open);
  tasks->AddTaskStatus(1007, open);
  tasks->OnTaskDone(1007, 5, 0, u"");  // done today already

  // Tip flag cleared: 794 with the amount; tip flag set on a task done today
  // without a tip item: 815 kind 1; 1 to 1000: nothing.
  struct Case {
    int32_t task, amount;
    bool tip;
    uint32_t code;
    int32_t kind_or_amount;
  } cases[] = {{1005, 20, false, kNotifyAwardResult, 20},
               {1007, 0, true, kNotifyMemberChange, kChangeAwardWithoutTip},
               {500, 10, false, 0, 0}};
  for (const Case& c : cases) {
    auto* award = new CTimerAddExp(c.task, c.amount, 0, c.tip);
    award->set_owned(true);
    instance_->AddTimerHandler(6, 0, award);
    instance_->TickTimers();
    const std::vector<std::string> all = TakeAll();
    const std::vector<Got> awards = Of(all, kNotifyAwardResult);
    const std::vector<Got> changes = Of(all, kNotifyMemberChange);
    if (c.code == 0) {
      EXPECT_TRUE(awards.empty() && changes.empty()) << c.task;
      continue;
    }
    ASSERT_EQ(awards.size() + changes.size(), 1u) << c.task;
    const Got& got = awards.empty() ? changes[0] : awards[0];
    EXPECT_EQ(got.code, c.code) << c.task;
    if (c.code == kNotifyAwardResult) {
      EXPECT_EQ(got.Field(1), c.task);
      EXPECT_EQ(got.Field(2), 1);
      EXPECT_EQ(got.Field(5), c.kind_or_amount);
    } else {
      EXPECT_EQ(got.Field(1), c.kind_or_amount);
    }
  }
  EXPECT_EQ(tasks->IsFinished(1005), 1);

  // The delayed award's state reply: a failed award carries time 0 and ret
  // 0; one of a task done today its completion time and ret 1.
  const std::u16string failed =
      CTimerDelayAddExp(1005, 4242, client_->window(), -1).StateReplyText(u"tolv");
  EXPECT_EQ(failed, u"state:1|zid:100000777|time:0|ret:0|username:tester|nink:Tester");
  tasks->OnTaskDone(1005, 5, 1234567, u"");
  EXPECT_EQ(CTimerDelayAddExp(1005, 4242, client_->window(), 0).StateReplyText(u"tolv"),
            u"state:1|zid:100000777|time:1234567|ret:1|username:tester|nink:Tester");
  EXPECT_EQ(CTimerDelayAddExp(1006, 4242, client_->window(), 0).StateReplyText(u"tolv"), u"");

  auto* delayed = new CTimerDelayAddExp(1005, 4242, client_->window(), -1);
  delayed->set_owned(true);
  instance_->AddTimerHandler(9, 10, delayed);
  instance_->TickTimers();
  const std::vector<Got> replies = Take(4242);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].size, (failed.size() + 1) * 2);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(replies[0].head.data()), 8),
            u"state:1|");
}

TEST_F(TimersTest, ProfileTipShowsEachTipOfATaskDoneOnce) {
  StartSignedIn(u"tolv");
  CCDNTaskData* catalogue = CDNTaskDataStores().GetOrCreate(u"tolv");
  CTodayTaskStatusImpl* tasks = CTodayTaskStatusMgr::GetInstance().GetData(u"tolv");
  CProfileListImpl* profile = CProfileListMgr::GetInstance().GetData(u"tolv");
  ASSERT_TRUE(catalogue != nullptr && tasks != nullptr && profile != nullptr);
  TaskDefinition definition;
  definition.exp = 8;
  definition.tip = u"Tip!";
  // 1005 is tipped; 1006 was tipped before (its item is 2); 1007 is not
  // marked for a tip; 1008 has no definition.
  for (int32_t id : {1005, 1006, 1007}) catalogue->AddTask(id, definition);
  for (int32_t id : {1005, 1006, 1007, 1008}) {
    TaskStatus status;
    status.finished = 1;
    status.profilePending = id != 1007 ? 1 : 0;
    tasks->SetTaskStatus(id, status);
  }
  profile->AddProfileItem(u"task_1006_tip", u"2", u"");

  CTimerHandler* tip = ProfileTipMaker().Get();
  ASSERT_NE(tip, nullptr);
  tip->set_owned(true);
  ASSERT_EQ(instance_->AddTimerHandler(5, 15, tip), 1);
  ASSERT_EQ(instance_->timer_manager().Fire(5), 1);
  const std::vector<Got> tips = Take(kNotifyAwardTip);
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0].size, 468u);
  EXPECT_EQ(tips[0].Field(1), 1005);
  EXPECT_EQ(tips[0].Field(2), 8);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(tips[0].head.data() + 20), 4),
            u"Tip!");
  EXPECT_FALSE(Registered(5));
}

// Another process left an award for the user before the sign-in: after it
// the award is made, and its outcome answers that process's window.
TEST_F(TimersTest, PendingAwardIsMadeAfterSignInAndAnswersItsWindow) {
  StartService();
  std::unique_ptr<IJXTask> flow(CreateTask(kTaskAddExp));
  if (flow == nullptr) GTEST_SKIP() << "no award flow (type 601) in this build";
  constexpr int32_t kTask = 1005;
  constexpr int32_t kReplyCode = 4242;
  StartSignedIn(u"tolv", [this] {
    TaskDefinition definition;
    definition.exp = 5;
    definition.cnname = u"Scan";
    CDNTaskDataStores().GetOrCreate(u"tolv")->AddTask(kTask, definition);
    CTodayTaskStatusMgr::GetInstance().GetData(u"tolv")->SetTaskStatus(kTask, TaskStatus{});
    ASSERT_TRUE(SetIntById(1002, kTask));
    ASSERT_TRUE(SetIntById(1003, static_cast<int32_t>(client_->window())));
    ASSERT_TRUE(SetIntById(1004, kReplyCode));
  });
  // The ids are taken; the delayed award ran with the sign-in's tick-now
  // and started the award, whose 794 registers the reply.
  int32_t left = -1;
  ASSERT_TRUE(GetIntById(1002, &left));
  EXPECT_EQ(left, 0);
  const std::optional<Got> award = WaitFor(kNotifyAwardResult);
  ASSERT_TRUE(award);
  EXPECT_EQ(award->Field(1), kTask);
  EXPECT_EQ(award->Field(2), 1);
  ASSERT_TRUE(Registered(9));
  instance_->TickTimers();
  const std::vector<Got> replies = Take(kReplyCode);
  ASSERT_EQ(replies.size(), 1u);
  const std::u16string expected =
      CTimerDelayAddExp(kTask, kReplyCode, client_->window(), 0).StateReplyText(u"tolv");
  ASSERT_NE(expected.find(u"|ret:1|"), std::u16string::npos);
  EXPECT_EQ(replies[0].size, (expected.size() + 1) * 2);
  EXPECT_FALSE(Registered(9));
}

TEST_F(TimersTest, LocalGrantIsMarkedAndAnnouncedOnlyForAHeldPrivilege) {
  StartSignedIn(u"tolv");
  CTodayPrivStatusImpl* privileges = CTodayPrivStatusMgr::GetInstance().GetData(u"tolv");
  ASSERT_NE(privileges, nullptr);
  privileges->AddPrivStatus(2003, PrivStatus{});

  EXPECT_EQ(login_->SetValue(u"tolv", 400002, 0, 2003), 1);
  EXPECT_EQ(privileges->IsGot(2003), 1);
  EXPECT_TRUE(Registered(11));
  instance_->TickTimers();
  const std::vector<Got> granted = Take(kNotifyPrivilegeFetch);
  ASSERT_EQ(granted.size(), 1u);
  EXPECT_EQ(granted[0].size, 208u);
  EXPECT_EQ(granted[0].Field(1), 2003);
  EXPECT_EQ(granted[0].Field(2), 1);
  EXPECT_FALSE(Registered(11));

  // A privilege the store does not hold is neither marked nor announced.
  EXPECT_EQ(login_->SetValue(u"tolv", 400002, 0, 2999), 0);
  EXPECT_FALSE(Registered(11));
  EXPECT_EQ(privileges->IsGot(2999), 0);
}

TEST_F(TimersTest, DayRollsOverAtTheFirstRunPastTheServicesMidnight) {
  struct Case {
    int hour, minute, second;
    int runs;
  } cases[] = {{23, 58, 0, 3}, {23, 59, 30, 1}};
  StartSignedIn(u"tolv");
  CTodayTaskStatusImpl* tasks = CTodayTaskStatusMgr::GetInstance().GetData(u"tolv");
  CTimerPassDay* pass_day = TimerPassDayHandler().Get();
  CTimerTrack* track = TimerTrackHandler().Get();
  ASSERT_NE(tasks, nullptr);
  ASSERT_NE(pass_day, nullptr);
  ASSERT_NE(track, nullptr);
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.hour) + ":" + std::to_string(c.minute);
    TaskStatus daily;
    daily.limitday = 5;
    TaskStatus once = daily;
    once.limit = 1;
    tasks->SetTaskStatus(1005, daily);
    tasks->SetTaskStatus(1006, once);
    tasks->OnTaskDone(1005, 10, 0, u"");
    tasks->OnTaskDone(1006, 10, 0, u"");
    track->SetToken(u"tok");
    track->SetState(2);
    SetIntProperty(u"tolv", u"track_time", 900);

    pass_day->SetServiceTime(TodayAt(c.hour, c.minute, c.second));
    for (int run = 1; run < c.runs; ++run) {
      EXPECT_EQ(instance_->timer_manager().Fire(2), 1);
      EXPECT_TRUE(Take(kNotifyMemberChange).empty()) << name << " run " << run;
    }
    EXPECT_EQ(instance_->timer_manager().Fire(2), 1);
    const std::vector<Got> changes = Take(kNotifyMemberChange);
    ASSERT_EQ(changes.size(), 1u) << name;
    EXPECT_EQ(changes[0].Field(1), kChangeNewDay) << name;

    EXPECT_EQ(pass_day->fields().day_clock, 0) << name;
    TaskStatus after;
    ASSERT_EQ(tasks->GetTaskStatus(1005, &after), 1);
    EXPECT_EQ(after.todaytimes, 0) << name;  // daily task reset
    ASSERT_EQ(tasks->GetTaskStatus(1006, &after), 1);
    EXPECT_EQ(after.todaytimes, 1) << name;  // limited task kept
    EXPECT_EQ(Int(u"tolv", u"track"), 0) << name;
    EXPECT_EQ(Int(u"tolv", u"track_time"), 0) << name;
    // The track restarts with a head start below 1590 seconds, registered
    // again, and the roll-over handler stays.
    const CTimerTrack::Fields restarted = track->fields();
    EXPECT_EQ(restarted.state, 0) << name;
    EXPECT_TRUE(restarted.token.empty()) << name;
    EXPECT_GE(restarted.elapsed, 0) << name;
    EXPECT_LT(restarted.elapsed, 1590) << name;
    EXPECT_TRUE(Registered(1)) << name;
    EXPECT_TRUE(Registered(2)) << name;
  }
}

TEST_F(TimersTest, TrackPublishesItsTimeAndReportsAtThe32ndRun) {
  StartService();
  StartSignedIn(u"tolv");
  CTimerTrack* track = TimerTrackHandler().Get();
  ASSERT_NE(track, nullptr);
  // Sign-in reset the track: elapsed 0, base 90.
  EXPECT_EQ(track->fields().base, 90);
  for (int run = 1; run <= 31; ++run) {
    ASSERT_EQ(instance_->timer_manager().Fire(1), 1);
    EXPECT_EQ(Int(u"tolv", u"track_time"), std::min(run * 60, 1740)) << run;
  }
  ASSERT_EQ(instance_->timer_manager().Fire(1), 1);
  // 1800 at the report, unless its reply came back already (state 1, time
  // 0; the reply sets "track" before "track_time").
  const int32_t at_report = Int(u"tolv", u"track_time");
  EXPECT_TRUE(at_report == 1800 || (at_report == 0 && Int(u"tolv", u"track") == 1)) << at_report;
  EXPECT_TRUE(Registered(1));

  std::unique_ptr<IJXTask> flow(CreateTask(kTaskAddTrack));
  if (flow == nullptr) {
    // Without a track flow the report cannot start: the run does not wait
    // for a reply that never comes, and the time counts up again.
    EXPECT_FALSE(track->fields().waiting);
    ASSERT_EQ(instance_->timer_manager().Fire(1), 1);
    EXPECT_EQ(Int(u"tolv", u"track_time"), 60);
    GTEST_SKIP() << "no track flow (type 602) in this build";
  }
  // The report fetches the token and adds the track: state 1, time 0. The
  // reply writes "track" first and "track_time" after it, so both are
  // awaited.
  ASSERT_TRUE(vektest::WaitUntil(
      [] { return Int(u"tolv", u"track") == 1 && Int(u"tolv", u"track_time") == 0; },
      std::chrono::seconds(20)));
  EXPECT_FALSE(track->fields().waiting);

  // A report with a stale token is refused with 5001: the interval grows by
  // 60 seconds and the time restarts at 60. The refusal lengthens the
  // interval first and writes the time after it, so both are awaited.
  track->SetToken(u"stale-token");
  for (int run = 1; run <= 32; ++run) ASSERT_EQ(instance_->timer_manager().Fire(1), 1);
  ASSERT_TRUE(vektest::WaitUntil(
      [track] { return track->fields().base == 150 && Int(u"tolv", u"track_time") == 60; },
      std::chrono::seconds(20)))
      << "base " << track->fields().base << ", time " << Int(u"tolv", u"track_time");
}

TEST_F(TimersTest, ScoreUpgradeStartsOnlyWhileTheScoreLevelTrailsTheLevel) {
  StartService();
  StartSignedIn(u"tolv");
  std::unique_ptr<IJXTask> flow(CreateTask(kTaskUpgradeScore));
  if (flow == nullptr) GTEST_SKIP() << "no score upgrade flow (type 613) in this build";
  struct Case {
    int32_t score_level, level;  // -2: absent
    bool starts;
  } cases[] = {{-2, 5, false}, {2, -2, false}, {-1, 5, false},
               {5, 5, false},  {6, 5, false},  {0, 5, true}};
  int32_t id = 2000;
  for (const Case& c : cases) {
    ResetProductProperties(u"tolv");
    if (c.score_level != -2) SetIntProperty(u"tolv", u"score_level", c.score_level);
    if (c.level != -2) SetIntProperty(u"tolv", u"level", c.level);
    auto* upgrade = new CTimerUpgradeScore;
    upgrade->set_owned(true);
    ASSERT_EQ(instance_->AddTimerHandler(++id, 30, upgrade), 1);
    ASSERT_EQ(instance_->timer_manager().Fire(id), 1);
    EXPECT_FALSE(Registered(id)) << c.score_level << " " << c.level;
  }
  // The one upgrade that started reports 803; it was the only score write,
  // so none of the others started one.
  const std::optional<Got> score = WaitFor(kNotifyScore);
  ASSERT_TRUE(score);
  EXPECT_EQ(score->Field(1), 1);
  const auto score_writes = [this] {
    return LoggedCalls([](const Json::Value& entry) {
      return entry["path"].asString() == "/score" && entry["http_method"].asString() == "POST";
    });
  };
  ASSERT_TRUE(vektest::WaitUntil([&] { return score_writes() >= 1; }));
  EXPECT_EQ(score_writes(), 1);
}

TEST_F(TimersTest, VipFetchAtSignInAnnouncesTheChange) {
  StartService();
  ASSERT_TRUE(nettest::Control(service_.base_url(),
                               std::string("vip?zid=") + nettest::kZid +
                                   "&entry=%7B%22VipType%22%3A%7B%22value%22%3A%221%22%7D%7D")["ok"]
                  .asBool());
  StartSignedIn(u"tolv");
  // The sign-in registered the VIP fetch with interval 0 and posted
  // tick-now; the fetch ran once and left.
  const std::optional<Got> change = WaitFor(kNotifyMemberChange);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->size, 80u);
  EXPECT_EQ(change->Field(1), kChangeVip);
  EXPECT_FALSE(Registered(10));
  VipTypeRecord vip_type{};
  ASSERT_TRUE(GetBytesProperty(u"tolv", u"vip_type", &vip_type, sizeof(vip_type)));
  EXPECT_EQ(vip_type.value, 1);
  // One query of the passport hub (the service logs a call once answered).
  const auto hub_calls = [this] {
    return LoggedCalls([](const Json::Value& entry) {
      return entry["query"].asString().find("grpKey=gamevip") != std::string::npos;
    });
  };
  ASSERT_TRUE(vektest::WaitUntil([&] { return hub_calls() >= 1; }));
  EXPECT_EQ(hub_calls(), 1);
}

}  // namespace
}  // namespace tolvid
