// Two products started in one process share the property store, the network
// module and the task manager with its tasks. The Stop of one product must
// leave all of them to the other, which keeps making service calls through
// raw task pointers, host calls and window requests meanwhile; only the Stop
// of the last product releases them, and a Start racing that Stop brings
// them up afresh. Under ASan and TSan nothing is used after it is freed and
// nothing races.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "instance/process_objects.h"
#include "instance/vek_exp_login_impl.h"
#include "instance/vek_exp_login_proxy.h"
#include "member_service_runner.h"
#include "net/http_task_manager_ex.h"
#include "net/jx_task_mgr.h"
#include "net_test_env.h"
#include "platform/text.h"
#include "support/share_data.h"
#include "test_env.h"
#include "tolvid/platform.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

namespace tolvid {
namespace {

using nettest::Outcome;
using nettest::OutcomeRecorder;

// One user-experience call of `key` through the manager's task of that key;
// true when the member service's reply arrived (a failed transport, a
// missing task or no outcome gives false).
bool CallService(CJXTaskMgr* manager, const char16_t* key) {
  IJXTask* task = nullptr;
  // The previous run's task may still be marked running for a moment after
  // its outcome.
  if (!vektest::WaitUntil([&] {
        task = manager->GetTask(key, kTaskGetUserExp);
        return task != nullptr;
      })) {
    return false;
  }
  OutcomeRecorder recorder;
  task->SetCallback(&recorder);
  task->SetContext(nullptr);
  if (task->Start(key, 0) != kStartHandedOver) return false;
  const bool arrived = recorder.WaitFor(1);
  task->SetCallback(nullptr);
  if (!arrived) return false;
  const std::vector<Outcome> outcomes = recorder.outcomes();
  return outcomes.size() == 1 && outcomes[0].complete;
}

// True when the network module is loaded: a request object can be made.
bool NetworkLoaded() {
  CHttpTaskManagerEx* http = FindHttpTaskManager();
  netul::IHttpRequest* request = http != nullptr ? http->CreateRequest() : nullptr;
  if (request == nullptr) return false;
  request->Release();
  return true;
}

// Everything the last Stop releases is gone.
void ExpectAllReleased() {
  EXPECT_EQ(FindTaskMgr(), nullptr);
  EXPECT_FALSE(NetworkLoaded());
  EXPECT_EQ(CProcessObjects::Get().users(), 0);
}

class SharedObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::PrepareProcess();
    ASSERT_TRUE(service_.Start({"--user", nettest::MemberServiceUserArg()}));
    nettest::UseDeploySettings(service_.deploy_config());
    nettest::SignInUser(u"tolv");
    nettest::SignInUser(u"pel");
    login_ = CreateExpLogin();
    ASSERT_NE(login_, nullptr);
  }
  void TearDown() override {
    login_->Stop(u"tolv");
    login_->Stop(u"pel");
    service_.Stop();
  }

  vektest::MemberServiceRunner service_;
  IVekExpLogin* login_ = nullptr;
};

// The single product releases everything at its Stop, as it always did, and
// its next Start brings everything up again; with two products only the
// second Stop releases, and the first leaves the other's manager, its task
// objects, the network module and the property store as they were.
TEST_F(SharedObjectsTest, OnlyTheLastStopReleasesTheSharedObjects) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(login_->Start(u"pel", 0), 1);
    ASSERT_NE(FindTaskMgr(), nullptr);
    EXPECT_TRUE(CallService(FindTaskMgr(), u"pel"));
    login_->Stop(u"pel");
    ExpectAllReleased();
  }

  ASSERT_EQ(login_->Start(u"tolv", 0), 1);
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  EXPECT_EQ(CProcessObjects::Get().users(), 2);
  CJXTaskMgr* const manager = FindTaskMgr();
  ASSERT_NE(manager, nullptr);
  IJXTask* const pel_task = manager->GetTask(u"pel", kTaskGetUserExp);
  ASSERT_NE(pel_task, nullptr);

  login_->Stop(u"tolv");
  ASSERT_EQ(FindTaskMgr(), manager);  // checked before the pointer is used
  EXPECT_EQ(manager->GetTask(u"pel", kTaskGetUserExp), pel_task);
  EXPECT_TRUE(NetworkLoaded());
  EXPECT_TRUE(CallService(manager, u"pel"));
  EXPECT_NE(GetShareData(), nullptr);
  EXPECT_TRUE(SetIntProperty(u"pel", u"probe", 41));
  EXPECT_EQ(GetIntPropertyOr0(u"pel", u"probe"), 41);
  EXPECT_EQ(login_->SetValue(u"pel", CVekExpLoginImpl::kValueTaskSwitch, 1, 1004), 1);

  login_->Stop(u"pel");
  ExpectAllReleased();
}

// The main thread owns the window of "pel" and pumps; a driver thread works
// on "pel" (host calls, window requests, service calls through a raw task
// pointer taken once), with a score fetch started on the window's thread in
// flight, while another thread starts "tolv", leaves a call of it in flight
// and stops it, over and over. Every call of "pel" keeps succeeding, its
// manager is never replaced, the calls "tolv" left in flight get their
// replies; after both stop everything is released.
TEST_F(SharedObjectsTest, OneProductKeepsWorkingWhileAnotherStopsAndStartsInALoop) {
  constexpr int kCycles = 30;
  constexpr int kRounds = 20;
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  std::shared_ptr<CVekExpLoginImpl> pel = FindInstance(u"pel");
  ASSERT_NE(pel, nullptr);
  SignInResultRecord signed_in{};
  signed_in.size = sizeof(signed_in);
  signed_in.success = 1;
  platform::CopyToArray(u"pel", signed_in.product_key, std::size(signed_in.product_key));
  ASSERT_EQ(pel->OnSignInResult(&signed_in), 1);
  ASSERT_TRUE(pel->signed_in());
  const VekHwnd window = pel->window().hwnd();
  ASSERT_NE(window, 0u);
  CJXTaskMgr* const manager = FindTaskMgr();
  ASSERT_NE(manager, nullptr);

  OutcomeRecorder tolv_outcomes;
  size_t tolv_calls = 0;
  std::atomic<bool> done{false};
  std::atomic<bool> driver_done{false};
  std::atomic<int> pel_calls{0};
  // One score fetch started on the window's thread, with no callback, stays
  // in flight across some of the cycles. (It is asked for once: its task is
  // not started again while its outcome may still be delivered.)
  ASSERT_EQ(VekSendCopyData(window, 0, kReqRefreshScore, nullptr, 0, 5000, nullptr), 1);
  std::thread driver([&] {
    const std::u16string folder = platform::Utf8ToUtf16(vektest::TempRoot() + "/pel-data");
    while (!done.load()) {
      EXPECT_EQ(login_->SetValue(u"pel", CVekExpLoginImpl::kValueDataFolder,
                                 reinterpret_cast<intptr_t>(folder.c_str()), 0),
                1);
      EXPECT_EQ(login_->SetValue(u"pel", CVekExpLoginImpl::kValueTaskSwitch, 1, 1004), 1);
      EXPECT_EQ(login_->GetValue(u"pel", CVekExpLoginImpl::kValuePrivSwitch, nullptr), 0);
      login_->DoAction(u"pel", 201, 0, 1, 0);
      EXPECT_EQ(VekSendCopyData(window, 0, kReqEcho, nullptr, 0, 5000, nullptr), 1);
      if (FindTaskMgr() != manager) {  // checked before the pointer is used
        ADD_FAILURE() << "the manager of pel was replaced";
        break;
      }
      EXPECT_TRUE(CallService(manager, u"pel"));
      ++pel_calls;
    }
    driver_done.store(true);
  });
  std::thread cycler([&] {
    // Until the driver has been through enough of its rounds, each of which
    // overlaps several cycles.
    for (int cycle = 0; (cycle < kCycles || pel_calls.load() < kRounds) && !driver_done.load();
         ++cycle) {
      EXPECT_EQ(login_->Start(u"tolv", 0), 1) << cycle;
      if (FindTaskMgr() != manager) {  // checked before the pointer is used
        ADD_FAILURE() << "the manager was replaced at cycle " << cycle;
        break;
      }
      // A call of "tolv" stays in flight across its Stop. The task is reused
      // only after the previous call's outcome arrived (the task's fields
      // belong to its starter again only then).
      if (!tolv_outcomes.WaitFor(tolv_calls)) {
        ADD_FAILURE() << "no outcome of the call of cycle " << cycle - 1;
        break;
      }
      IJXTask* task = manager->GetTask(u"tolv", kTaskGetUserExp);
      if (task == nullptr) {
        ADD_FAILURE() << "no task of tolv at cycle " << cycle;
        break;
      }
      task->SetCallback(&tolv_outcomes);
      task->SetContext(nullptr);
      EXPECT_EQ(task->Start(u"tolv", 0), kStartHandedOver) << cycle;
      ++tolv_calls;
      login_->Stop(u"tolv");
      EXPECT_EQ(FindTaskMgr(), manager) << cycle;
      EXPECT_TRUE(NetworkLoaded()) << cycle;
    }
    done.store(true);
  });
  // The window's thread pumps until the driver's last request is served.
  while (!driver_done.load()) VekPumpMessages(5);
  cycler.join();
  driver.join();
  EXPECT_GE(pel_calls.load(), kRounds);
  // The calls of "tolv" left in flight at its Stops all got their replies:
  // the network module stayed up for "pel".
  ASSERT_TRUE(tolv_outcomes.WaitFor(tolv_calls));
  for (const Outcome& outcome : tolv_outcomes.outcomes()) EXPECT_TRUE(outcome.complete);
  EXPECT_TRUE(pel->signed_in());

  login_->Stop(u"pel");
  ExpectAllReleased();
}

// The last Stop's tear-down fails a call left in flight; its outcome, on the
// network thread inside HttpUninit, starts the other product from a new
// thread. That Start waits until the tear-down has ended (the network thread
// is never kept waiting for it) and then brings everything up afresh, so the
// product it started finds the manager and the network module in place.
TEST_F(SharedObjectsTest, StartRacingTheLastStopWaitsForItsTearDown) {
  class StartOnFailure : public IJXTaskCallback {
   public:
    explicit StartOnFailure(IVekExpLogin* login) : login_(login) {}
    int32_t OnTaskComplete(int32_t, uint32_t) override { return 0; }
    int32_t OnTaskError(int32_t, int32_t kind, int32_t) override {
      kind_ = kind;
      // The window of "pel" belongs to this thread, which also stops it.
      starter_ = std::thread([this] {
        result_.store(login_->Start(u"pel", 0));
        returned_.store(true);
        EXPECT_TRUE(vektest::WaitUntil([this] { return stop_.load(); }));
        login_->Stop(u"pel");
      });
      // A Start that did not wait for the tear-down would be done well
      // within this bound; passing never depends on it.
      returned_early_ =
          vektest::WaitUntil([this] { return returned_.load(); }, std::chrono::milliseconds(300));
      return 0;
    }
    IVekExpLogin* login_;
    std::thread starter_;
    std::atomic<int32_t> result_{-1};
    std::atomic<bool> returned_{false};
    std::atomic<bool> stop_{false};
    int32_t kind_ = 0;
    bool returned_early_ = true;
  } callback(login_);

  ASSERT_EQ(login_->Start(u"tolv", 0), 1);
  ASSERT_FALSE(nettest::Control(service_.base_url(), "latency?ms=5000").isNull());
  IJXTask* task = FindTaskMgr()->GetTask(u"tolv", kTaskGetUserExp);
  ASSERT_NE(task, nullptr);
  task->SetCallback(&callback);
  task->SetContext(nullptr);
  ASSERT_EQ(task->Start(u"tolv", 0), kStartHandedOver);
  login_->Stop(u"tolv");
  ASSERT_TRUE(callback.starter_.joinable());
  ASSERT_TRUE(vektest::WaitUntil([&] { return callback.returned_.load(); }));
  EXPECT_EQ(callback.kind_, kTaskErrorTransport);
  EXPECT_FALSE(callback.returned_early_);
  EXPECT_EQ(callback.result_.load(), 1);
  EXPECT_EQ(CProcessObjects::Get().users(), 1);
  EXPECT_NE(FindTaskMgr(), nullptr);
  EXPECT_TRUE(NetworkLoaded());
  callback.stop_.store(true);
  callback.starter_.join();
  ExpectAllReleased();
}

// Both products start and stop in loops on their own threads, each making a
// service call through the manager while started: the Stop of one often is
// the last one and races the other's Start, which must wait for the
// tear-down and bring everything up again (never use a half torn-down or
// freed manager, nor find the network module unloaded under it).
TEST_F(SharedObjectsTest, StartOfOneProductRacesTheLastStopOfTheOther) {
  constexpr int kCycles = 25;
  auto loop = [&](const char16_t* key) {
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      ASSERT_EQ(login_->Start(key, 0), 1) << cycle;
      CJXTaskMgr* manager = FindTaskMgr();
      ASSERT_NE(manager, nullptr) << cycle;
      EXPECT_TRUE(NetworkLoaded()) << cycle;
      EXPECT_TRUE(CallService(manager, key)) << cycle;
      EXPECT_EQ(FindTaskMgr(), manager) << cycle;
      login_->Stop(key);
    }
  };
  std::thread tolv(loop, u"tolv");
  std::thread pel(loop, u"pel");
  tolv.join();
  pel.join();
  ExpectAllReleased();
}

}  // namespace
}  // namespace tolvid
