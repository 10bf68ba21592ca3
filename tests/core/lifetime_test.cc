// Instances found by other threads and stopped by another: Stop holds no
// lock while the instance stops, so work inside the instance can still look
// instances up; Stop returns only when no thread runs inside; host calls,
// window requests of another thread and of another process, posted ticks
// and broadcasts keep arriving while the product is stopped and started in
// a loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/notify.h"
#include "core_test_util.h"
#include "instance/vek_exp_login_impl.h"
#include "instance/vek_exp_login_proxy.h"
#include "login_fixture.h"
#include "recording_factory.h"
#include "test_env.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

namespace tolvid {
namespace {

using coretest::ChildClient;
using coretest::Hex;

MemberChangeRecord ChangeRecord(const char16_t* key) {
  MemberChangeRecord record{};
  record.size = sizeof(record);
  record.kind = kChangeVip;
  platform::CopyToArray(key, record.product_key, std::size(record.product_key));
  return record;
}

class LifetimeTest : public coretest::LoginFixture {
 protected:
  void TearDown() override {
    factory_->SetRunHook(nullptr);
    login_->Stop(u"pel");
    login_->Stop(u"ab");
    PumpPosted();
  }
};

// A timer handler on the window's thread broadcasts while another thread
// stops the product: the stopping thread waits for the handler to leave,
// and meanwhile the handler's lookups neither block nor find the stopping
// instance (the registry lock is not held while the instance stops, and the
// handler runs without the timer manager's lock).
TEST_F(LifetimeTest, StopWaitsForARunningHandlerThatStillLooksInstancesUp) {
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  ASSERT_EQ(login_->Start(u"ab", 0), 1);
  std::shared_ptr<CVekExpLoginImpl> pel = FindInstance(u"pel");
  ASSERT_NE(pel, nullptr);

  std::thread stopper;
  std::atomic<bool> stopped{false};
  factory_->SetRunHook([&](const std::u16string&) {
    stopper = std::thread([&] {
      login_->Stop(u"pel");
      stopped.store(true);
    });
    ASSERT_TRUE(vektest::WaitUntil([&] { return pel->stopping(); }));
    const MemberChangeRecord record = ChangeRecord(u"pel");
    EXPECT_EQ(Notify(u"pel", kNotifyMemberChange, &record, sizeof(record)), 0);
    EXPECT_EQ(Notify(u"ab", kNotifyMemberChange, &record, sizeof(record)), 1);
    EXPECT_EQ(FindInstance(u"pel"), nullptr);
    EXPECT_FALSE(stopped.load());  // still inside: Stop has not returned
  });
  ASSERT_EQ(pel->AddTimerHandler(0, 0, factory_->NewVipZuan()), 1);
  ASSERT_EQ(pel->PostTickNow(), 1);
  PumpPosted();
  ASSERT_TRUE(stopper.joinable());
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(factory_->inside(), 0);
  EXPECT_FALSE(pel->started());
  // A stopped instance refuses every call, and its window is gone.
  EXPECT_EQ(pel->AddExp(1001, 0, 0), 0);
  EXPECT_EQ(pel->AddTimerHandler(0, 0, factory_->NewVipZuan()), 0);
  PumpPosted();
  EXPECT_EQ(pel->window().hwnd(), 0u);
}

// A host's client window on the window's own thread stops the product when
// a broadcast reaches it: the broadcast came from a handler inside the
// window's tick, so Stop runs on top of the instance's own frames. Those
// frames keep the instance and the window's link alive until they unwind;
// then the instance goes.
TEST_F(LifetimeTest, StopFromInsideTheInstancesOwnBroadcastOnItsThread) {
  struct Host {
    IVekExpLogin* login;
    int stops = 0;
  } host{login_};
  const VekHwnd client = VekCreateWindow(
      u"JxVekExpClient", u"JxVekExpClient_pel",
      [](VekHwnd, uint32_t msg, uintptr_t, intptr_t lparam, void* user) -> intptr_t {
        auto* h = static_cast<Host*>(user);
        const auto* data = reinterpret_cast<const VekCopyData*>(lparam);
        if (msg == VEK_WM_COPYDATA && data != nullptr && data->code == kNotifyMemberChange) {
          ++h->stops;
          h->login->Stop(u"pel");
        }
        return 0;
      },
      &host);
  ASSERT_NE(client, 0u);
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  std::weak_ptr<CVekExpLoginImpl> weak;
  {
    std::shared_ptr<CVekExpLoginImpl> pel = FindInstance(u"pel");
    ASSERT_NE(pel, nullptr);
    ASSERT_EQ(pel->window().Clients(), std::vector<VekHwnd>{client});
    weak = pel;
    factory_->SetRunHook([](const std::u16string& key) {
      const MemberChangeRecord record = ChangeRecord(u"pel");
      Notify(key, kNotifyMemberChange, &record, sizeof(record));
    });
    ASSERT_EQ(pel->AddTimerHandler(0, 0, factory_->NewVipZuan()), 1);
    ASSERT_EQ(pel->PostTickNow(), 1);
  }
  PumpPosted();
  EXPECT_EQ(host.stops, 1);
  EXPECT_EQ(FindInstance(u"pel"), nullptr);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(factory_->inside(), 0);
  VekDestroyWindow(client);
}

// A thread inside the instance (here timer work entered from a host thread,
// held there by the test) keeps Stop from returning; meanwhile lookups no
// longer find the instance and new calls into it are refused.
TEST_F(LifetimeTest, StopReturnsOnlyWhenNoThreadRunsInsideTheInstance) {
  ASSERT_EQ(login_->Start(u"pel", 0), 1);
  std::shared_ptr<CVekExpLoginImpl> pel = FindInstance(u"pel");
  ASSERT_NE(pel, nullptr);
  std::mutex lock;
  std::condition_variable changed;
  bool inside = false;
  bool release = false;
  factory_->SetRunHook([&](const std::u16string&) {
    std::unique_lock<std::mutex> hold(lock);
    inside = true;
    changed.notify_all();
    changed.wait(hold, [&] { return release; });
  });
  ASSERT_EQ(pel->AddTimerHandler(0, 0, factory_->NewVipZuan()), 1);
  std::thread host([&] { pel->TickTimers(); });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return inside; });
  }

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    login_->Stop(u"pel");
    stopped.store(true);
  });
  ASSERT_TRUE(vektest::WaitUntil([&] { return pel->stopping(); }));
  EXPECT_EQ(FindInstance(u"pel"), nullptr);
  EXPECT_EQ(login_->DoAction(u"pel", 201, 0, 1, 0), 0);
  EXPECT_EQ(pel->RefreshScore(), 0);
  // Stop does not return while the host thread is inside (a Stop that did
  // not wait would be done well within this bound; passing never depends on
  // it).
  EXPECT_FALSE(vektest::WaitUntil([&] { return stopped.load(); }, std::chrono::milliseconds(300)));
  EXPECT_NE(pel->window().hwnd(), 0u);  // nothing torn down yet
  {
    std::lock_guard<std::mutex> hold(lock);
    release = true;
  }
  changed.notify_all();
  host.join();
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(factory_->inside(), 0);
  PumpPosted();
}

// The window's thread pumps; a controller thread starts the product there,
// lets host threads, a requesting thread, a client process, a ticking
// thread and a broadcasting thread work on it, and stops it from its own
// thread, over and over. After every Stop no lookup finds the instance and
// no handler of it runs; under ASan and TSan nothing is used after its end
// and nothing races.
TEST_F(LifetimeTest, HostCallsAndRequestsWhileTheProductStopsAndStartsInALoop) {
  constexpr int kCycles = 25;
  auto requester = ChildClient::Window("Requester", "requester");
  ASSERT_TRUE(requester);

  std::atomic<bool> done{false};
  std::atomic<VekHwnd> target{0};
  std::mutex start_lock;
  std::condition_variable start_cv;
  bool start_wanted = false;
  int start_result = -1;

  // A handler does some work of its own inside: a broadcast.
  factory_->SetRunHook([](const std::u16string& key) {
    const MemberChangeRecord record = ChangeRecord(u"pel");
    Notify(key, kNotifyMemberChange, &record, sizeof(record));
  });

  std::vector<std::thread> workers;
  for (int h = 0; h < 3; ++h) {
    workers.emplace_back([&, h] {
      static const char16_t kFolder[] = u"/nonexistent/data";
      UserAccountRecord account{};
      while (!done.load()) {
        login_->SetValue(u"pel", 100, reinterpret_cast<intptr_t>(kFolder), 0);
        login_->SetValue(u"pel", 500001, h, 1004);
        login_->GetValue(u"pel", 400001, nullptr);
        login_->DoAction(u"pel", 200, 0, 1000 + h, 10);
        login_->DoAction(u"pel", 201, 0, 3, 0);
        login_->SignIn(u"pel", account, 0);
        login_->SignOut(u"pel", kQuietMarker);
      }
    });
  }
  workers.emplace_back([&] {  // requests from another thread of the process
    DirectAwardRequest award{sizeof(DirectAwardRequest), 7, 25};
    MessageBridgeRecord bridge{};
    bridge.size = sizeof(bridge);
    bridge.kind = 1500;
    while (!done.load()) {
      const VekHwnd window = target.load();
      if (window == 0) {
        std::this_thread::yield();
        continue;
      }
      VekSendCopyData(window, 0, kReqDirectAward, &award, sizeof(award), 200, nullptr);
      VekSendCopyData(window, 0, kReqMessageBridge, &bridge, sizeof(bridge), 200, nullptr);
      VekSendCopyData(window, 0, kReqEcho, nullptr, 0, 200, nullptr);
      VekSendCopyData(window, 0, kReqAddExp, &award, sizeof(award), 200, nullptr);
    }
  });
  workers.emplace_back([&] {  // requests from another process
    DirectAwardRequest award{sizeof(DirectAwardRequest), 8, 30};
    const std::string record = Hex(&award, sizeof(award));
    while (!done.load()) {
      const VekHwnd window = target.load();
      if (window == 0) {
        std::this_thread::yield();
        continue;
      }
      requester->Send(window, kReqDirectAward, record, true);
      requester->Send(window, kReqRefreshScore, "", false);
    }
  });
  workers.emplace_back([&] {  // ticks and broadcasts from a flow's thread
    const MemberChangeRecord record = ChangeRecord(u"pel");
    SignOutRecord quiet{};
    quiet.size = sizeof(quiet);
    quiet.reason = kQuietMarker;
    while (!done.load()) {
      const VekHwnd window = target.load();
      if (window != 0) VekPostMessage(window, CNotifyWnd::kMsgTickNow, 0, 0);
      Notify(u"pel", kNotifyMemberChange, &record, sizeof(record));
      Notify(u"pel", kNotifySignOut, &quiet, sizeof(quiet));
      std::this_thread::yield();
    }
  });

  std::thread controller([&] {
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      {
        std::unique_lock<std::mutex> hold(start_lock);
        start_wanted = true;
        start_result = -1;
        start_cv.wait(hold, [&] { return start_result >= 0; });
        EXPECT_EQ(start_result, 1) << cycle;
      }
      std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(u"pel");
      ASSERT_NE(instance, nullptr);
      target.store(instance->window().hwnd());
      // Let some timer work run inside the instance before it stops.
      const size_t runs = factory_->run_count();
      EXPECT_TRUE(vektest::WaitUntil([&] { return factory_->run_count() >= runs + 2; }));
      login_->Stop(u"pel");
      EXPECT_EQ(FindInstance(u"pel"), nullptr);
      EXPECT_EQ(factory_->inside(), 0) << cycle;
      EXPECT_TRUE(instance->stopping());
      EXPECT_FALSE(instance->started());
    }
    done.store(true);
  });

  // The window's thread: starts the product when asked and pumps.
  while (!done.load()) {
    {
      std::lock_guard<std::mutex> hold(start_lock);
      if (start_wanted) {
        start_wanted = false;
        start_result = login_->Start(u"pel", 0);
        start_cv.notify_all();
      }
    }
    VekPumpMessages(5);
  }
  controller.join();
  for (std::thread& worker : workers) worker.join();
  PumpPosted();
  EXPECT_EQ(FindInstance(u"pel"), nullptr);
}

}  // namespace
}  // namespace tolvid
