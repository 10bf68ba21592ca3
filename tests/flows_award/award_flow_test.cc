// The experience award flow (601) end to end: requests from client windows
// (one in another process), the member service's answers and faults, the
// 794 records, "last_error", the daily task store and the level.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core_test_util.h"
#include "flow_fixture.h"
#include "flows/add_exp_task.h"
#include "flows/flow_calls.h"
#include "flows/flow_requests.h"
#include "net/json_reply.h"
#include "stores/cdn_level_data_impl.h"
#include "stores/cdn_task_data_impl.h"

namespace flowtest {
namespace {

using tolvid::AwardResultRecord;
using tolvid::kNotifyAwardResult;

// Awards enter the flow either through Award, which starts it directly, or through the instance's
// AddExp or a window message. Their outcome comes back as 794 records, which Await reads from the
// client window.
class AwardFlow : public FlowFixture {
 protected:
  // Gives null when the task manager has no such task or it is of another type. The tests use the
  // result unchecked, so "tolv" must be started when they call this.
  tolvid::CAddExpTask* Flow() {
    return dynamic_cast<tolvid::CAddExpTask*>(
        tolvid::GetTaskMgr()->GetTask(u"tolv", tolvid::kTaskAddExp));
  }

  // Starts the flow directly with a request.
  int32_t Award(int32_t task_id, int32_t amount = 0, const std::u16string& ext = u"") {
    // The request is a local and its address travels as an integer, so the flow can read it only
    // until Start returns. An award that is queued must not keep this pointer.
    tolvid::AwardRequest request;
    request.taskId = task_id;
    request.amount = amount;
    request.ext = ext;
    // Start gives 0 for an accepted award, even one that only joins the queue, while AddExp gives
    // 1 for the same. The tests check each against its own value.
    return Flow()->Start(u"tolv", reinterpret_cast<intptr_t>(&request));
  }

  // `count` is the 1-based position among all award records received in the test, not the number
  // since the last call, so the second award is read with Await(2).
  AwardResultRecord Await(size_t count) {
    Received got;
    EXPECT_TRUE(client_->WaitFor(kNotifyAwardResult, count, &got)) << count;
    EXPECT_EQ(got.bytes.size(), sizeof(AwardResultRecord));
    return got.As<AwardResultRecord>();
  }
};

// The level table: level 1 from 0, 2 from 3, 3 from 10, 4 from 100.
void SeedLevels() {
  // A failed ASSERT returns from this helper only; the calling test goes on without levels.
  tolvid::CCDNLevelDataImpl* levels = tolvid::CCDNLevelDataMgr::GetInstance().GetData(u"tolv");
  ASSERT_NE(levels, nullptr);
  int32_t id = 1;
  for (int32_t exp : {0, 3, 10, 100}) {
    tolvid::LevelEntry entry;
    entry.exp = exp;
    levels->AddLevel(id++, entry);
  }
  // Starts from zero experience, so the level is 1. An award of 5 then passes the 3 of level 2 but
  // not the 10 of level 3, and the level becomes 2.
  tolvid::SetIntProperty(u"tolv", u"login_exp", 0);
  levels->UpdateByExp(0);
}

TEST_F(AwardFlow, AwardFromAClientProcessGives794AndMovesTodayExpAndLevel) {
  SeedLevels();
  AddTask(1001, u"Tip of task 1001");
  ASSERT_EQ(Int(u"level"), 1);
  auto child = coretest::ChildClient::Window("JxVekExpClient", "JxVekExpClient_tolv");
  ASSERT_TRUE(child);

  tolvid::AddExpRequest request{sizeof(tolvid::AddExpRequest), 1001, 0, 0};
  // The request goes to the child as hex text of its bytes, and the child sends it on to the
  // instance's window from its own process.
  child->Send(InstanceWindow(), tolvid::kReqAddExp, coretest::Hex(&request, sizeof(request)), true);
  const AwardResultRecord record = Await(1);
  // The literal pins the record's size for clients in other processes. Await compares with sizeof,
  // which would follow a change of the struct unnoticed.
  EXPECT_EQ(record.size, 472);
  EXPECT_EQ(record.task_id, 1001);
  EXPECT_EQ(record.result, 1);
  EXPECT_EQ(record.value, 0);
  EXPECT_EQ(record.amount, 5);  // the task's experience, as the day record holds it
  EXPECT_NE(record.day_value, 0);
  EXPECT_EQ(std::u16string(record.text), u"Tip of task 1001");
  EXPECT_EQ(Int(u"last_error"), 0);
  EXPECT_EQ(Int(u"today_exp"), 5);
  EXPECT_EQ(Int(u"level"), 2);
  EXPECT_EQ(State()["tasks"]["1001"]["todaytimes"].asInt(), 1);

  // The other process's client window got the same record.
  bool seen = false;
  // The record reaches the child independently of this window, so its output is polled, up to 50
  // times. A match on the record's first 12 bytes is enough.
  for (int i = 0; i < 50 && !seen; ++i) {
    for (const std::string& line : coretest::GotLines(child->Drain(), kNotifyAwardResult)) {
      seen = seen || line.find(coretest::Hex(&record, 12)) != std::string::npos;
    }
  }
  EXPECT_TRUE(seen);
}

TEST_F(AwardFlow, SecondAwardWhileOneIsOutIsQueuedAndRunsAfterIt) {
  AddTask(1001);
  AddTask(1003);
  // The late answer keeps the first award out while the second is requested and the two counters
  // are read.
  ASSERT_TRUE(Delay("Task.setUserTaskDone", 300));
  EXPECT_EQ(instance_->AddExp(1001, 0, 0), 1);
  EXPECT_EQ(instance_->AddExp(1003, 0, 0), 1);
  EXPECT_EQ(Flow()->pending_count(), 1u);
  EXPECT_EQ(Flow()->busy_count(), 1u);

  const AwardResultRecord first = Await(1);
  const AwardResultRecord second = Await(2);
  EXPECT_EQ(first.task_id, 1001);
  EXPECT_EQ(second.task_id, 1003);
  EXPECT_EQ(first.result, 1);
  EXPECT_EQ(second.result, 1);
  const std::vector<Json::Value> calls = Requests("Task.setUserTaskDone");
  ASSERT_EQ(calls.size(), 2u);
  // The service's own log shows that the calls went out in request order, which the order of the
  // records alone would not prove.
  EXPECT_EQ(Param(calls[0], "taskid"), "1001");
  EXPECT_EQ(Param(calls[1], "taskid"), "1003");
  // Task 1001 is worth 5 and task 1003 is worth 7, so both awards were counted, each once.
  EXPECT_EQ(Int(u"today_exp"), 5 + 7);
  EXPECT_EQ(Flow()->pending_count(), 0u);
  EXPECT_EQ(Flow()->free_count(), tolvid::CAddExpTask::kWorkers);
}

TEST_F(AwardFlow, RankAmountBecomesTheExtTextUnlessAnExtIsGiven) {
  AddTask(1001);
  AddTask(1003);
  ASSERT_EQ(Award(1001, 3), 0);
  Await(1);
  ASSERT_EQ(Award(1003, 3, u"{\"rank\":\"7\"}"), 0);
  Await(2);
  const std::vector<Json::Value> calls = Requests("Task.setUserTaskDone");
  ASSERT_EQ(calls.size(), 2u);
  // With no ext, amount 3 becomes rank "3". In the second call the given ext wins and the same
  // amount 3 is not sent.
  EXPECT_EQ(Param(calls[0], "ext"), "{\"rank\":\"3\"}");
  EXPECT_EQ(Param(calls[1], "ext"), "{\"rank\":\"7\"}");
  EXPECT_EQ(State()["tasks"]["1003"]["rank"].asString(), "7");
}

// The service's settled codes give success notices carrying the code; the
// others, failure notices with the code and "last_error" code + 2000000.
TEST_F(AwardFlow, ServiceCodesAreClassifiedIntoSuccessAndFailureNotices) {
  struct Case {
    int code;
    int result;
    int last_error;
  };
  const Case cases[] = {
      {2001, 1, 0}, {2002, 1, 0}, {2012, 1, 0},       {2005, 1, 0},
      {2006, 1, 0}, {2013, 1, 0}, {2003, 0, 2002003}, {1003, 0, 2001003},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    // Each case has a task of its own, so a block or count left by one cannot change the next. As
    // n grows only at Await, the first case uses 1001 and record 1, the last 1008 and record 8.
    const int32_t id = 1001 + static_cast<int32_t>(n);
    AddTask(id);
    // The fault is spent by a single call, so it is armed again for each case.
    ASSERT_TRUE(Fail("Task.setUserTaskDone", "errno", c.code));
    ASSERT_EQ(Award(id), 0);
    const AwardResultRecord record = Await(++n);
    EXPECT_EQ(record.task_id, id) << c.code;
    EXPECT_EQ(record.result, c.result) << c.code;
    EXPECT_EQ(record.value, c.code) << c.code;
    EXPECT_EQ(Int(u"last_error"), c.last_error) << c.code;
    tolvid::TaskStatus status;
    ASSERT_EQ(tasks_->GetTaskStatus(id, &status), 1);
    // Being a success notice is not enough to block a task: 2005, 2006 and 2013 also give result 1
    // but leave it unblocked, as do the two failures.
    const bool refused = c.code == 2001 || c.code == 2002 || c.code == 2012;
    EXPECT_EQ(status.blocked, refused ? 1 : 0) << c.code;
  }
}

TEST_F(AwardFlow, AlreadyCountedTaskIsRecordedWithItsCatalogueExperience) {
  tolvid::CCDNTaskDataImpl* catalogue = tolvid::CCDNTaskDataMgr::GetInstance().GetData(u"tolv");
  ASSERT_NE(catalogue, nullptr);
  tolvid::TaskDefinition definition;
  // 9 differs from the 7 that a normal award of task 1003 brings, so the checks below can tell
  // that the catalogue's figure was used.
  definition.exp = 9;
  catalogue->AddTask(1003, definition);
  definition.exp = -1;  // not given by the catalogue
  catalogue->AddTask(1004, definition);
  AddTask(1003);
  AddTask(1004);
  // A fixed service time makes the exact check of mtime possible.
  tolvid::SetIntProperty(u"tolv", u"srv_time", 1700000000);

  ASSERT_TRUE(Fail("Task.setUserTaskDone", "errno", 2006));
  ASSERT_EQ(Award(1003), 0);
  EXPECT_EQ(Await(1).result, 1);
  tolvid::TaskStatus status;
  ASSERT_EQ(tasks_->GetTaskStatus(1003, &status), 1);
  EXPECT_EQ(status.todaytimes, 1);
  EXPECT_EQ(status.lastexp, 9);
  EXPECT_EQ(status.mtime, 1700000000);
  EXPECT_EQ(Int(u"today_exp"), 9);

  ASSERT_TRUE(Fail("Task.setUserTaskDone", "errno", 2005));
  ASSERT_EQ(Award(1004), 0);
  EXPECT_EQ(Await(2).result, 1);
  ASSERT_EQ(tasks_->GetTaskStatus(1004, &status), 1);
  // Without a catalogue experience the notice is still a success, but the day record is not
  // counted up and the total stays at the 9 of the first task.
  EXPECT_EQ(status.todaytimes, 0);
  EXPECT_EQ(Int(u"today_exp"), 9);
}

TEST_F(AwardFlow, RepeatedAwardIsSettledByTheServicesDoneTodayAnswer) {
  AddTask(1001);
  ASSERT_EQ(Award(1001), 0);
  EXPECT_EQ(Await(1).value, 0);
  // No fault is armed here: the second request really goes out, and the service answers 2005 by
  // itself. The day's total stays 5, so nothing is counted twice.
  ASSERT_EQ(Award(1001), 0);
  const AwardResultRecord again = Await(2);
  EXPECT_EQ(again.result, 1);
  EXPECT_EQ(again.value, 2005);
  EXPECT_EQ(Int(u"today_exp"), 5);
}

TEST_F(AwardFlow, TransportFailureGivesAFailureNoticeWithTheTransportCode) {
  AddTask(1001);
  // Both endpoint forms drop the connection (a dropped reused connection
  // may be retried once by the transport).
  ASSERT_TRUE(Fail("Task.setUserTaskDone", "close", 0, 4));
  ASSERT_EQ(Award(1001), 0);
  const AwardResultRecord record = Await(1);
  EXPECT_EQ(record.result, 0);
  // The transport's code is not fixed here, only that it is not zero; "last_error" must then be
  // that same code plus 2000000.
  EXPECT_NE(record.value, 0);
  EXPECT_EQ(record.amount, 0);
  EXPECT_EQ(record.text[0], u'\0');
  EXPECT_EQ(Int(u"last_error"), record.value + 2000000);
  EXPECT_EQ(Flow()->free_count(), tolvid::CAddExpTask::kWorkers);
}

TEST_F(AwardFlow, GarbageReplyGivesAFailureNoticeAndTheNextAwardWorks) {
  AddTask(1001);
  ASSERT_TRUE(Fail("Task.setUserTaskDone", "nonjson"));
  ASSERT_EQ(Award(1001), 0);
  const AwardResultRecord record = Await(1);
  EXPECT_EQ(record.result, 0);
  EXPECT_EQ(record.value, tolvid::kReplyNotJsonObject);
  EXPECT_EQ(Int(u"last_error"), tolvid::kReplyNotJsonObject + 2000000);
  EXPECT_EQ(Int(u"today_exp", 0), 0);
  // The same task is awarded again to show that the bad reply neither counted it nor kept the
  // worker busy.
  ASSERT_EQ(Award(1001), 0);
  EXPECT_EQ(Await(2).result, 1);
  EXPECT_EQ(Int(u"today_exp"), 5);
}

// Stop while one award is out and one is queued: nothing is left running or
// leaked, and a new start of the product awards again.
TEST_F(AwardFlow, StopWithAnAwardOutAndOneQueuedThenAwardAgain) {
  AddTask(1001);
  AddTask(1003);
  ASSERT_TRUE(Delay("Task.setUserTaskDone", 300));
  ASSERT_EQ(Award(1001), 0);
  ASSERT_EQ(Award(1003), 0);
  EXPECT_EQ(Flow()->pending_count(), 1u);
  // The test gives up its own hold on the instance before the product stops; it is looked up anew
  // after the restart.
  instance_.reset();
  login_->Stop(u"tolv");
  ASSERT_TRUE(Delay("Task.setUserTaskDone", 0));

  ASSERT_EQ(login_->Start(u"tolv", 0), 1);
  // A hand-made success record stands for a real sign-in, so that the restarted product has an
  // instance to find.
  tolvid::SignInResultRecord signed_in{};
  signed_in.size = sizeof(signed_in);
  signed_in.success = 1;
  tolvid::Notify(u"tolv", tolvid::kNotifySignInResult, &signed_in, sizeof(signed_in));
  instance_ = tolvid::FindInstance(u"tolv");
  ASSERT_NE(instance_, nullptr);
  ASSERT_EQ(instance_->AddExp(1003, 0, 0), 1);
  bool awarded = false;
  // Records of the two awards from before the stop may come first, so up to three are searched for
  // a successful one of task 1003.
  for (size_t n = 1; n <= 3 && !awarded; ++n) {
    Received got;
    if (!client_->WaitFor(kNotifyAwardResult, n, &got)) break;
    const auto record = got.As<AwardResultRecord>();
    awarded = record.task_id == 1003 && record.result == 1;
  }
  EXPECT_TRUE(awarded);
}

TEST_F(AwardFlow, CallThatCannotStartGivesOneFailureNoticeAndFreesTheWorker) {
  AddTask(1001);
  nettest::SignInUser(u"tolv", "");  // no cookie: the call is not sent
  ASSERT_EQ(Award(1001), 0);
  const AwardResultRecord record = Await(1);
  EXPECT_EQ(record.result, 0);
  EXPECT_EQ(record.value, tolvid::kCallNotStartedCode);
  EXPECT_EQ(Int(u"last_error"), tolvid::kCallNotStartedCode + 2000000);
  // No reply will ever arrive for a call that was not sent, so the worker has to be freed on the
  // failure path itself.
  EXPECT_EQ(Flow()->free_count(), tolvid::CAddExpTask::kWorkers);
  EXPECT_EQ(Flow()->busy_count(), 0u);

  nettest::SignInUser(u"tolv");
  ASSERT_EQ(Award(1001), 0);
  EXPECT_EQ(Await(2).result, 1);
  // Two awards, two records: the failed start was not reported a second time later.
  EXPECT_EQ(client_->All(kNotifyAwardResult).size(), 2u);
}

TEST_F(AwardFlow, PendingProfileOfTheTaskIsWrittenAfterTheAward) {
  AddTask(1001, u"", 1);
  ASSERT_EQ(Award(1001), 0);
  EXPECT_EQ(Await(1).result, 1);
  // The profile write is a call of its own with its own notice, so the award's record does not
  // show that it is finished.
  Received written;
  ASSERT_TRUE(client_->WaitFor(tolvid::kNotifyProfileWrite, 1, &written));
  const auto profile = written.As<tolvid::ProfileResultRecord>();
  EXPECT_EQ(profile.success, 1);
  EXPECT_EQ(std::u16string(profile.name), u"tip_1001");
  EXPECT_EQ(std::u16string(profile.value), u"2");
  EXPECT_EQ(State()["profile"]["tip_1001"].asString(), "2");
}

TEST(AwardTipText, OnlineTaskTipIsFilledByItsLastExperience) {
  struct Case {
    int32_t task_id;
    const char16_t* tip;
    int32_t lastexp;
    const char16_t* text;
  };
  // The share is not proportional to the experience: 12 gives 100, 10 gives 90 and 7 gives 80. The
  // doubled percent sign stays as it is, and task 1005 shows that other tasks keep their text
  // unfilled.
  const Case cases[] = {
      {1004, u"You beat %s%% of members", 12, u"You beat 100%% of members"},
      {1004, u"You beat %s%% of members", 10, u"You beat 90%% of members"},
      {1004, u"You beat %s%% of members", 7, u"You beat 80%% of members"},
      // A catalogue text is never a format: only the first %s is filled.
      {1004, u"%s %s %n %d", 10, u"90 %s %n %d"},
      {1004, u"no placeholder", 10, u"no placeholder"},
      {1005, u"You beat %s", 10, u"You beat %s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tolvid::AwardTipText(c.task_id, c.tip, c.lastexp), c.text) << c.lastexp;
  }
}

// Resident memory of this process in bytes.
size_t ResidentBytes() {
  // The second number in statm is the resident size in pages, taken here as 4096 bytes each. If
  // the file cannot be read, the result is 0.
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  size_t resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

TEST_F(AwardFlow, FloodOfRequestsKeepsTheQueueBoundedAndTheWindowServing) {
  AddTask(1001);
  AddTask(1003);
  ASSERT_TRUE(Delay("Task.setUserTaskDone", 200));
  const VekHwnd target = InstanceWindow();
  const VekHwnd from = client_->hwnd();
  const size_t before = ResidentBytes();
  std::atomic<int> answered{0};
  std::atomic<size_t> most_pending{0};
  std::atomic<bool> done{false};
  // The sends wait for the window's answer, so they need a thread of their own while this one
  // pumps messages.
  std::thread flood([&] {
    tolvid::AddExpRequest request{sizeof(tolvid::AddExpRequest), 1001, 0, 0};
    for (int i = 0; i < 10000; ++i) {
      // A 1 means that the window answered within the time limit, not that the award was queued;
      // requests beyond a full queue are counted here too.
      if (VekSendCopyData(target, from, tolvid::kReqAddExp, &request, sizeof(request), 5000,
                          nullptr) == 1) {
        ++answered;
      }
    }
    done.store(true);
  });
  while (!done.load()) {
    VekPumpMessages(5);
    // The queue length is sampled between pumps, on the thread that serves the window.
    most_pending.store(std::max(most_pending.load(), Flow()->pending_count()));
  }
  flood.join();
  EXPECT_EQ(answered.load(), 10000);
  EXPECT_LE(most_pending.load(), tolvid::CAddExpTask::kMaxPending);
  // Allows 32 MiB of growth over the whole flood.
  EXPECT_LT(ResidentBytes(), before + (32u << 20));

  // Still serving: once the queue is below its bound again (a full queue
  // refuses, as it must), another task's award goes out and its record comes.
  ASSERT_TRUE(Delay("Task.setUserTaskDone", 0));
  // The deadline turns a queue that never drains into a failed check instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Flow()->pending_count() >= tolvid::CAddExpTask::kMaxPending &&
         std::chrono::steady_clock::now() < deadline) {
    VekPumpMessages(5);
  }
  ASSERT_EQ(instance_->AddExp(1003, 0, 0), 1);
  bool found = false;
  // The bound allows for one award that was out, a full queue and the new one, as the flood's
  // records come first.
  for (size_t n = 1; n <= 2 + tolvid::CAddExpTask::kMaxPending && !found; ++n) {
    Received got;
    if (!client_->WaitFor(kNotifyAwardResult, n, &got)) break;
    const auto record = got.As<AwardResultRecord>();
    found = record.task_id == 1003 && record.result == 1 && record.value == 0;
  }
  EXPECT_TRUE(found);
  // The 10000 requests for task 1001 add its 5 only once; the 7 is from task 1003.
  EXPECT_EQ(Int(u"today_exp"), 5 + 7);
}

}  // namespace
}  // namespace flowtest
