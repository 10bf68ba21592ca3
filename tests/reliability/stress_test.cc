// One signed-in instance driven from several host threads at once (awards,
// privilege fetch and use, profile writes and reads, host values) and by a
// client's requests, while the network thread delivers the member service's
// outcomes and this thread, the instance's window thread, serves the client
// and ticks the timers. The run is bounded by its operation counts. Every
// accepted award ends in exactly one 794, every accepted profile read in
// exactly one 800 and every answered echo request in exactly one 813; run
// under TSan it also shows the threads share nothing unguarded.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "counting_window.h"
#include "instance/vek_exp_login_impl.h"
#include "instance/vek_exp_login_proxy.h"
#include "member_service_runner.h"
#include "net_test_env.h"
#include "reliability_env.h"
#include "support/share_data.h"
#include "test_env.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

namespace reltest {
namespace {

using tolvid::kNotifyAwardResult;
using tolvid::kNotifyProfileRead;

constexpr int kAwardThreads = 2;
constexpr int kAwardsPerThread = 500;
constexpr int kOpsPerThread = 500;
// Awards a thread keeps outstanding at most, below the flow's queue bound,
// so most requests are taken rather than refused.
constexpr size_t kOutstanding = 24;

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::PrepareProcess();
    ASSERT_TRUE(service_.Start({"--user", nettest::MemberServiceUserArg()}));
    nettest::UseDeploySettings(service_.deploy_config());
    client_ = std::make_unique<CountingWindow>();
    ASSERT_TRUE(client_->ok());
    login_ = CreateExpLogin();
    ASSERT_NE(login_, nullptr);
    ASSERT_EQ(login_->Start(kKey, 0), 1);
    ASSERT_EQ(SignInAndWait(login_, client_.get()).success, 1);
    instance_ = tolvid::FindInstance(kKey);
    ASSERT_NE(instance_, nullptr);
  }

  void TearDown() override {
    instance_.reset();
    if (login_ != nullptr) login_->Stop(kKey);
  }

  vektest::MemberServiceRunner service_;
  std::unique_ptr<CountingWindow> client_;
  tolvid::IVekExpLogin* login_ = nullptr;
  std::shared_ptr<tolvid::CVekExpLoginImpl> instance_;
};

TEST_F(StressTest, HostThreadsNetworkAndTimersTogetherLoseNoOutcome) {
  const std::vector<int32_t> tasks = AwardableTaskIds();
  const std::vector<int32_t> privileges = PrivilegeIds();
  ASSERT_GE(tasks.size(), 2u);
  ASSERT_FALSE(privileges.empty());
  const size_t awards_before = client_->Count(kNotifyAwardResult);
  const std::map<int32_t, int> by_id_before = client_->ById(kNotifyAwardResult);
  const size_t reads_before = client_->Count(kNotifyProfileRead);

  std::atomic<size_t> awards_taken{0};
  std::atomic<int> reads_taken{0};
  std::vector<std::map<int32_t, int>> taken_by_thread(kAwardThreads);
  std::atomic<int> echoes_answered{0};
  std::atomic<int> running{kAwardThreads + 4};
  std::vector<std::thread> threads;

  for (int t = 0; t < kAwardThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kAwardsPerThread; ++i) {
        // Paced by the outcomes: wait while too many are outstanding.
        client_->WaitCount(
            kNotifyAwardResult,
            [&](size_t got) {
              return awards_taken.load() < got - awards_before + kAwardThreads * kOutstanding;
            },
            std::chrono::seconds(30));
        const int32_t id = tasks[static_cast<size_t>(i * kAwardThreads + t) % tasks.size()];
        // The quiet marker repeats an award already made today, so every
        // request goes to the service.
        if (instance_->AddExp(id, 0, tolvid::kQuietMarker) == 1) {
          ++taken_by_thread[t][id];
          ++awards_taken;
        }
      }
      --running;
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kOpsPerThread; ++i) {
      const int32_t id = privileges[static_cast<size_t>(i) % privileges.size()];
      instance_->GetPrivilege(id, 0, 0);
      instance_->UsePrivilege(id, i % 2, 0);
    }
    --running;
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kOpsPerThread; ++i) {
      const std::u16string name = u"stress_" + platform::ToWide(i % 4);
      instance_->SetProfile(name.c_str(), platform::ToWide(i).c_str());
      if (instance_->GetProfile(name.c_str()) == 1) ++reads_taken;
    }
    --running;
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kOpsPerThread; ++i) {
      const int32_t task = tasks[static_cast<size_t>(i) % tasks.size()];
      const int32_t privilege = privileges[static_cast<size_t>(i) % privileges.size()];
      login_->SetValue(kKey, tolvid::CVekExpLoginImpl::kValueTaskSwitch, i % 2, task);
      login_->SetValue(kKey, tolvid::CVekExpLoginImpl::kValuePrivSwitch, i % 2, privilege);
      login_->SetValue(kKey, tolvid::CVekExpLoginImpl::kValuePrivGranted, 0, privilege);
    }
    --running;
  });

  // A client's requests, served on the window thread.
  const size_t echoes_before = client_->Count(tolvid::kNotifyEcho);
  const VekHwnd window = static_cast<VekHwnd>(tolvid::GetIntPropertyOr0(kKey, u"msg_handle"));
  threads.emplace_back([&] {
    for (int i = 0; i < kOpsPerThread; ++i) {
      const int32_t id = privileges[static_cast<size_t>(i) % privileges.size()];
      const tolvid::GetPrivilegeRequest fetch{sizeof(tolvid::GetPrivilegeRequest), id, 0, 0};
      VekSendCopyData(window, 0, tolvid::kReqGetPrivilege, &fetch, sizeof(fetch), 5000, nullptr);
      const tolvid::UsePrivilegeRequest use{sizeof(tolvid::UsePrivilegeRequest), id, 1, 0};
      VekSendCopyData(window, 0, tolvid::kReqUsePrivilege, &use, sizeof(use), 5000, nullptr);
      tolvid::SetProfileRequest write{};
      write.size = sizeof(write);
      platform::CopyToArray(u"stress_client", write.name, std::size(write.name));
      platform::CopyToArray(platform::ToWide(i), write.value, std::size(write.value));
      VekSendCopyData(window, 0, tolvid::kReqSetProfile, &write, sizeof(write), 5000, nullptr);
      if (VekSendCopyData(window, 0, tolvid::kReqEcho, nullptr, 0, 5000, nullptr) == 1) {
        ++echoes_answered;
      }
    }
    --running;
  });

  // The window thread: client traffic and timer ticks while the others run.
  while (running.load() > 0) {
    instance_->PostTickNow();
    VekPumpMessages(2);
  }
  for (std::thread& thread : threads) thread.join();

  // One more award after everything: the flow runs awards one at a time in
  // order, so once its record is in, every earlier one is too.
  // Awards still queued from the threads may fill the flow's queue for a
  // moment; the barrier award is taken once they drain.
  const int32_t last = tasks[0];
  ASSERT_TRUE(vektest::WaitUntil(
      [&] {
        VekPumpMessages(1);
        return instance_->AddExp(last, 0, tolvid::kQuietMarker) == 1;
      },
      std::chrono::seconds(60)));
  std::map<int32_t, int> taken;
  for (const auto& mine : taken_by_thread) {
    for (const auto& [id, count] : mine) taken[id] += count;
  }
  ++taken[last];
  const size_t expected = awards_taken.load() + 1;
  EXPECT_GT(awards_taken.load(), static_cast<size_t>(kAwardThreads * kAwardsPerThread / 2));
  // The host's awards, without the one the track timer makes once the
  // ticks add up to the day's online time.
  const auto since_start = [&] {
    std::map<int32_t, int> received = client_->ById(kNotifyAwardResult);
    for (const auto& [id, count] : by_id_before) received[id] -= count;
    return received;
  };
  const auto host_awards = [&] {
    size_t sum = 0;
    for (const auto& [id, count] : since_start()) {
      if (taken.count(id) != 0) sum += static_cast<size_t>(count);
    }
    return sum;
  };
  ASSERT_TRUE(vektest::WaitUntil(
      [&] {
        VekPumpMessages(1);
        return host_awards() >= expected;
      },
      std::chrono::seconds(120)))
      << host_awards() << " of " << expected;
  EXPECT_EQ(host_awards(), expected);
  std::map<int32_t, int> received = since_start();
  for (const auto& [id, count] : taken) {
    EXPECT_EQ(received[id], count) << "task " << id;
  }
  EXPECT_EQ(client_->failed_awards(), 0);

  // Each accepted read reports once; the last one may still be out.
  ASSERT_TRUE(client_->PumpUntil(kNotifyProfileRead, reads_before + reads_taken.load(),
                                 std::chrono::seconds(60)));
  EXPECT_EQ(client_->Count(kNotifyProfileRead) - reads_before,
            static_cast<size_t>(reads_taken.load()));
  EXPECT_GT(reads_taken.load(), 0);

  // The echo's broadcast is sent before its request is answered.
  EXPECT_EQ(client_->Count(tolvid::kNotifyEcho) - echoes_before,
            static_cast<size_t>(echoes_answered.load()));
  EXPECT_EQ(echoes_answered.load(), kOpsPerThread);
  EXPECT_TRUE(instance_->signed_in());
}

}  // namespace
}  // namespace reltest
