// The notifications of the score and VIP replies, as a client window of the
// product receives them from a started instance: 815 of kind 5 after a score
// refresh started with an argument, 803 after a score upgrade, 815 of kind 6
// after a VIP reply.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "client_window.h"
#include "member_service_runner.h"
#include "net/jx_task_mgr.h"
#include "net_test_env.h"
#include "support/share_data.h"
#include "tolvid/platform.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

namespace tolvid {
namespace {

using nettest::ClientWindow;
using nettest::Received;

// Runs score and VIP calls against a member service and checks the records that arrive at a client
// window. The window must exist before the first call, or its notification would have no receiver.
// Received bytes are copied into the record types with memcpy after a size check at the first use
// of each type. The notification waits pace the test, except where a call is expected to send
// none; there the recorder's outcome count is used.
TEST(Notifications, ScoreAndVipRepliesReachTheProductsClientWindows) {
  nettest::PrepareProcess();
  vektest::MemberServiceRunner service;
  ASSERT_TRUE(service.Start({"--user", nettest::MemberServiceUserArg()}));
  nettest::UseDeploySettings(service.deploy_config());
  ClientWindow client;
  ASSERT_TRUE(client.ok());
  IVekExpLogin* login = CreateExpLogin();
  ASSERT_NE(login, nullptr);
  ASSERT_EQ(login->Start(u"tolv", 0), 1);
  nettest::SignInUser(u"tolv");
  // Set before the upgrade, whose record must carry this level in values[0].
  SetIntProperty(u"tolv", u"level", 7);
  // The encoded entry reads {"VipType":{"value":"1"}}; the service must hold it before the VIP
  // call asks.
  ASSERT_TRUE(nettest::Control(service.base_url(),
                               std::string("vip?zid=") + nettest::kZid +
                                   "&entry=%7B%22VipType%22%3A%7B%22value%22%3A%221%22%7D%7D")["ok"]
                  .asBool());

  nettest::OutcomeRecorder recorder;
  // A failed ASSERT in this lambda leaves the lambda only, and the test carries on with the next
  // wait.
  auto start = [&](int32_t type, intptr_t param) {
    IJXTask* task = GetTaskMgr()->GetTask(u"tolv", type);
    ASSERT_NE(task, nullptr);
    task->SetCallback(&recorder);
    task->SetContext(nullptr);
    ASSERT_EQ(task->Start(u"tolv", param), 0);
  };

  start(kTaskGetUserScore, 2);
  Received got;
  // The count covers the whole test: the waits for this message ask for 1, 2 and then 3.
  ASSERT_TRUE(client.WaitFor(kNotifyMemberChange, 1, &got));
  ASSERT_EQ(got.bytes.size(), sizeof(MemberChangeRecord));
  MemberChangeRecord change;
  std::memcpy(&change, got.bytes.data(), sizeof(change));
  EXPECT_EQ(change.size, 80);
  EXPECT_EQ(change.kind, kChangeScore);
  EXPECT_EQ(change.reserved[0], 0);
  EXPECT_EQ(std::u16string(change.product_key), u"tolv");

  // Read just before the upgrade, so that values[2] can be checked as the gain: 40 before and 65
  // after would have to give 25.
  int32_t score_before = -1;
  ASSERT_TRUE(GetIntProperty(u"tolv", u"score", &score_before));
  start(kTaskSetUserScore, 0);
  ASSERT_TRUE(client.WaitFor(kNotifyScore, 1, &got));
  ASSERT_EQ(got.bytes.size(), sizeof(ScoreResultRecord));
  ScoreResultRecord score;
  std::memcpy(&score, got.bytes.data(), sizeof(score));
  EXPECT_EQ(score.size, 220);
  EXPECT_EQ(score.success, 1);
  EXPECT_EQ(score.values[0], 7);  // the user's level
  int32_t stored = -1;
  ASSERT_TRUE(GetIntProperty(u"tolv", u"score", &stored));
  EXPECT_EQ(score.values[1], stored);
  EXPECT_GT(score.values[2], 0);  // the level went up, so did the score
  EXPECT_EQ(score.values[2], stored - score_before);
  EXPECT_EQ(score.reserved[0], 0);
  EXPECT_EQ(score.reserved[1], 0);
  EXPECT_EQ(std::u16string(score.product_key), u"tolv");

  start(kTaskGetVipZuan, 0);
  ASSERT_TRUE(client.WaitFor(kNotifyMemberChange, 2, &got));
  std::memcpy(&change, got.bytes.data(), sizeof(change));
  EXPECT_EQ(change.kind, kChangeVip);

  // A score refresh without an argument announces nothing.
  start(kTaskGetUserScore, 0);
  // Fourth outcome: score, upgrade, VIP and this refresh. No message marks the end of the refresh,
  // so the recorder has to. The VIP call after it must then deliver member change number 3; had
  // the refresh announced itself, number 3 would be of the score kind.
  ASSERT_TRUE(recorder.WaitFor(4));
  start(kTaskGetVipZuan, 0);
  ASSERT_TRUE(client.WaitFor(kNotifyMemberChange, 3, &got));
  std::memcpy(&change, got.bytes.data(), sizeof(change));
  EXPECT_EQ(change.kind, kChangeVip);
  for (const nettest::Outcome& o : recorder.outcomes()) EXPECT_TRUE(o.complete) << o.type;

  login->Stop(u"tolv");
}

}  // namespace
}  // namespace tolvid
