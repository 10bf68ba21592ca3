// Stop while a request is in flight: the network module's thread is joined
// while the transfer ends, and the outcome it delivers on that thread calls
// Notify. The registry is not locked while the instance stops, so the lookup
// answers at once (the stopping instance is gone) and the join completes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "canned_http_server.h"
#include "core/notify.h"
#include "net/jx_task_mgr.h"
#include "net_test_env.h"
#include "test_env.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

namespace tolvid {
namespace {

// Broadcasts from the outcome, as a flow does when its call ends.
class NotifyingCallback : public IJXTaskCallback {
 public:
  int32_t OnTaskComplete(int32_t, uint32_t) override { return Report(); }
  int32_t OnTaskError(int32_t, int32_t, int32_t) override { return Report(); }

  std::atomic<int> calls{0};
  std::atomic<int32_t> notify_result{-1};
  std::atomic<bool> on_network_thread{false};
  std::thread::id host_thread = std::this_thread::get_id();

 private:
  int32_t Report() {
    MemberChangeRecord record{};
    record.size = sizeof(record);
    record.kind = kChangeScore;
    notify_result.store(Notify(u"tolv", kNotifyMemberChange, &record, sizeof(record)));
    on_network_thread.store(std::this_thread::get_id() != host_thread);
    ++calls;
    return 1;
  }
};

TEST(NetworkStopTest, StopJoinsTheNetworkThreadWhileItsOutcomeNotifies) {
  nettest::PrepareProcess();
  nettest::CannedHttpServer server;
  ASSERT_TRUE(server.Start([](const nettest::CannedRequest&) {
    nettest::CannedReply reply;
    reply.mode = nettest::CannedReply::Mode::kStall;
    return reply;
  }));
  nettest::UseDeploySettings(nettest::WriteDeploySettings(server.host_port(), server.host_port()));
  IVekExpLogin* login = CreateExpLogin();
  ASSERT_NE(login, nullptr);
  ASSERT_EQ(login->Start(u"tolv", 0), 1);
  nettest::SignInUser(u"tolv");

  NotifyingCallback callback;
  IJXTask* task = GetTaskMgr()->GetTask(u"tolv", kTaskGetUserScore);
  ASSERT_NE(task, nullptr);
  task->SetCallback(&callback);
  task->SetContext(nullptr);
  ASSERT_EQ(task->Start(u"tolv", 1), kStartHandedOver);
  ASSERT_TRUE(vektest::WaitUntil([&] { return !server.requests().empty(); }));
  EXPECT_EQ(callback.calls.load(), 0);

  login->Stop(u"tolv");
  EXPECT_EQ(callback.calls.load(), 1);
  EXPECT_TRUE(callback.on_network_thread.load());
  EXPECT_EQ(callback.notify_result.load(), 0);
  server.Stop();
}

}  // namespace
}  // namespace tolvid
