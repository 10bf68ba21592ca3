// Client processes that fail the broadcasts: one killed inside its window
// procedure while a broadcast waits for its answer, one that never answers.
// The broadcasts still end, the live clients get every record in order, and
// only the dead client leaves the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "flows/add_exp_task.h"
#include "instance/vek_exp_login_impl.h"
#include "instance/vek_exp_login_proxy.h"
#include "member_service_runner.h"
#include "net/jx_task_mgr.h"
#include "net_test_env.h"
#include "reliability_env.h"
#include "test_env.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

namespace reltest {
namespace {

using coretest::ChildClient;

// A "got" line of a client: its code and the first 32 record bytes in hex.
struct Got {
  uint32_t code = 0;
  std::string hex;
};

std::optional<Got> ParseGot(const std::string& line) {
  std::istringstream words(line);
  std::string verb, hwnd, size;
  Got got;
  if (!(words >> verb >> hwnd >> got.code >> size >> got.hex) || verb != "got") return {};
  return got;
}

// The i-th little-endian 32-bit field of a record's hex.
int32_t Field(const std::string& hex, size_t i) {
  if (hex.size() < (i + 1) * 8) return 0;
  uint32_t value = 0;
  for (size_t b = 0; b < 4; ++b) {
    value |= static_cast<uint32_t>(std::stoul(hex.substr(i * 8 + b * 2, 2), nullptr, 16))
             << (8 * b);
  }
  return static_cast<int32_t>(value);
}

// What a client reported: its 791 records and the task ids of its 794s.
struct Heard {
  int sign_in_successes = 0;
  int sign_in_results = 0;
  std::vector<int32_t> awards;
};

// Reads a client's lines (pumping this thread meanwhile) until `done`
// holds for what it reported, or a minute passes without a line.
Heard Listen(ChildClient& client, const std::function<bool(const Heard&)>& done) {
  Heard heard;
  while (!done(heard)) {
    std::optional<std::string> line = client.NextLine(60000);
    if (!line) break;
    std::optional<Got> got = ParseGot(*line);
    if (!got) continue;
    if (got->code == tolvid::kNotifySignInResult) {
      ++heard.sign_in_results;
      if (Field(got->hex, 2) == 1) ++heard.sign_in_successes;
    } else if (got->code == tolvid::kNotifyAwardResult) {
      heard.awards.push_back(Field(got->hex, 1));
    }
  }
  return heard;
}

TEST(ClientFaultTest, BroadcastsOutliveAKilledClientAndOneThatNeverAnswers) {
  nettest::PrepareProcess();
  vektest::MemberServiceRunner service;
  ASSERT_TRUE(service.Start({"--user", nettest::MemberServiceUserArg()}));
  nettest::UseDeploySettings(service.deploy_config());
  auto first = ChildClient::Window("JxVekExpClient", "JxVekExpClient_tolv");
  auto victim = ChildClient::Window("JxVekExpClient", "JxVekExpClient_tolv", {"--stall"});
  auto stuck = ChildClient::Window("JxVekExpClient", "JxVekExpClient_tolv", {"--stall"});
  auto last = ChildClient::Window("JxVekExpClient", "JxVekExpClient_tolv");
  ASSERT_TRUE(first && victim && stuck && last);
  tolvid::IVekExpLogin* login = CreateExpLogin();
  ASSERT_EQ(login->Start(kKey, 0), 1);
  std::shared_ptr<tolvid::CVekExpLoginImpl> instance = tolvid::FindInstance(kKey);
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(instance->window().Clients().size(), 4u);

  // The sign-in result reaches the victim, which dies inside its window
  // procedure while the broadcast waits for its answer.
  ASSERT_EQ(login->SignIn(kKey, Account(), 0), 1);
  std::optional<std::string> line = victim->NextLine(60000);
  ASSERT_TRUE(line.has_value());
  std::optional<Got> got = ParseGot(*line);
  ASSERT_TRUE(got.has_value()) << *line;
  EXPECT_EQ(got->code, tolvid::kNotifySignInResult);
  const VekHwnd dead = victim->window();
  victim->Kill();

  const Heard signed_in = Listen(*first, [](const Heard& h) { return h.sign_in_results > 0; });
  ASSERT_EQ(signed_in.sign_in_successes, 1);

  // Awards, each broadcast while the stuck client still holds its first
  // record.
  const std::vector<int32_t> tasks = AwardableTaskIds();
  ASSERT_GE(tasks.size(), 3u);
  const std::vector<int32_t> awarded = {tasks[0], tasks[1], tasks[2]};
  for (int32_t id : awarded) ASSERT_EQ(instance->AddExp(id, 0, tolvid::kQuietMarker), 1);

  const auto all_awards = [&](const Heard& h) { return h.awards.size() >= awarded.size(); };
  const Heard from_last = Listen(*last, all_awards);
  EXPECT_EQ(from_last.sign_in_results, 1);
  EXPECT_EQ(from_last.sign_in_successes, 1);
  EXPECT_EQ(from_last.awards, awarded);
  const Heard from_first = Listen(*first, all_awards);
  EXPECT_EQ(from_first.sign_in_results, 0);
  EXPECT_EQ(from_first.awards, awarded);
  // The last broadcast ended too: its award handed its worker back.
  auto* flow =
      dynamic_cast<tolvid::CAddExpTask*>(tolvid::GetTaskMgr()->GetTask(kKey, tolvid::kTaskAddExp));
  ASSERT_NE(flow, nullptr);
  EXPECT_TRUE(
      vektest::WaitUntil([&] { return flow->busy_count() == 0; }, std::chrono::seconds(30)));

  // Only the dead client left the list; a slow one is not dead.
  const std::vector<VekHwnd> clients = instance->window().Clients();
  EXPECT_EQ(clients.size(), 3u);
  EXPECT_EQ(std::find(clients.begin(), clients.end(), dead), clients.end());
  EXPECT_NE(std::find(clients.begin(), clients.end(), stuck->window()), clients.end());

  stuck->Command("release");
  instance.reset();
  login->Stop(kKey);
}

}  // namespace
}  // namespace reltest
