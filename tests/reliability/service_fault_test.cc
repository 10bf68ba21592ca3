// Sign-ins through the host interface against a member service that fails
// them: one that is killed in the middle of a sign-in and comes back on the
// same port, and one that cuts the first request of every call.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "counting_window.h"
#include "flows/login_exp_task.h"
#include "member_service_runner.h"
#include "net_test_env.h"
#include "reliability_env.h"
#include "support/share_data.h"
#include "test_env.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

namespace reltest {
namespace {

using tolvid::CLoginExpTask;
using tolvid::kNotifySignInResult;

class ServiceFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::PrepareProcess();
    service_ = std::make_unique<vektest::MemberServiceRunner>();
    ASSERT_TRUE(service_->Start({"--user", nettest::MemberServiceUserArg()}));
    deploy_config_ = service_->deploy_config();
    nettest::UseDeploySettings(deploy_config_);
    client_ = std::make_unique<CountingWindow>();
    ASSERT_TRUE(client_->ok());
    login_ = CreateExpLogin();
    ASSERT_NE(login_, nullptr);
    ASSERT_EQ(login_->Start(kKey, 0), 1);
  }

  void TearDown() override {
    if (login_ != nullptr) login_->Stop(kKey);
    if (service_) service_->Stop();
  }

  Json::Value Control(const std::string& what) {
    return nettest::Control(service_->base_url(), what);
  }

  // Waits until the service has nothing in flight, so no step of an ended
  // run is still out.
  void AwaitServiceIdle() {
    ASSERT_TRUE(vektest::WaitUntil([&] { return Control("log")["in_flight"].asInt() == 0; },
                                   std::chrono::seconds(20)));
  }

  bool Heard(const std::string& method) {
    const Json::Value log = Control("log");
    for (const Json::Value& entry : log["entries"]) {
      if (entry["method"].asString() == method) return true;
    }
    return false;
  }

  std::unique_ptr<vektest::MemberServiceRunner> service_;
  std::string deploy_config_;
  std::unique_ptr<CountingWindow> client_;
  tolvid::IVekExpLogin* login_ = nullptr;
};

TEST_F(ServiceFaultTest, ServiceKilledMidSignInFailsItOnceAndTheNextSignInWorksOnItsReturn) {
  const int port = service_->port();
  // The task status query stalls, so the service dies with it in flight
  // after the experience and version replies.
  ASSERT_TRUE(Control("latency?method=Task.getUserTasksState&ms=60000")["ok"].asBool());
  ASSERT_EQ(login_->SignIn(kKey, Account(), 0), 1);
  ASSERT_TRUE(vektest::WaitUntil(
      [&] {
        VekPumpMessages(0);
        return Heard("Publish.getVer") && Control("log")["in_flight"].asInt() >= 1;
      },
      std::chrono::seconds(30)));
  ASSERT_TRUE(service_->Kill());
  service_->Stop();

  ASSERT_TRUE(client_->PumpUntil(kNotifySignInResult, 1, std::chrono::seconds(60)));
  tolvid::SignInResultRecord failed{};
  const std::vector<uint8_t> bytes = client_->Last(kNotifySignInResult);
  std::memcpy(&failed, bytes.data(), std::min(bytes.size(), sizeof(failed)));
  EXPECT_EQ(failed.success, 0);
  EXPECT_NE(failed.error_kind, 0);
  EXPECT_EQ(tolvid::GetIntPropertyOr0(kKey, u"last_error"), failed.error_code);
  // Nothing of the cut-short run is trusted next time.
  EXPECT_FALSE(CLoginExpTask::CacheValid());

  // Back on the same port with the same settings: the library's settings
  // stay as they were.
  service_ = std::make_unique<vektest::MemberServiceRunner>();
  ASSERT_TRUE(service_->Start({"--user", nettest::MemberServiceUserArg(), "--deploy-config",
                               deploy_config_, "--port", std::to_string(port)}));
  ASSERT_EQ(service_->port(), port);
  const tolvid::SignInResultRecord next = SignInAndWait(login_, client_.get());
  EXPECT_EQ(next.success, 1);
  EXPECT_EQ(next.error_code, 0);
  EXPECT_TRUE(CLoginExpTask::CacheValid());
  EXPECT_EQ(tolvid::GetIntPropertyOr0(kKey, u"last_error"), 0);
  AwaitServiceIdle();
  EXPECT_EQ(client_->Count(kNotifySignInResult), 2u);  // one record per run
}

// The call a logged request belongs to: its method, else its path.
std::string CallOf(const Json::Value& entry) {
  const std::string method = entry["method"].asString();
  return method.empty() ? entry["path"].asString() : method;
}

TEST_F(ServiceFaultTest, EveryCallOfASignInCutOnceIsCarriedByItsSecondAttempt) {
  // A cold cache, so the catalogue files are fetched too.
  CLoginExpTask::SetCacheValid(0);
  ASSERT_TRUE(Control("fail?kind=cut&each=1&count=1000")["ok"].asBool());
  const tolvid::SignInResultRecord result = SignInAndWait(login_, client_.get());
  EXPECT_EQ(result.success, 1);
  EXPECT_EQ(result.error_code, 0);
  AwaitServiceIdle();
  Control("clear-faults");

  // Every call was cut once and then served; member calls went to the
  // other endpoint form the second time.
  std::map<std::string, std::vector<Json::Value>> by_call;
  const Json::Value log = Control("log");
  for (const Json::Value& entry : log["entries"]) by_call[CallOf(entry)].push_back(entry);
  for (const char* call :
       {"Exp.getUserExp", "Publish.getVer", "Track.getUserTrack", "Task.getUserTasksState",
        "Privilege.getUserPrivileges", "/zucexp/tolv/2.0/level.js", "/zucexp/tolv/2.0/percent.js",
        "/zucexp/tolv/2.0/message.js", "/score", "/api.php"}) {
    EXPECT_EQ(by_call.count(call), 1u) << call;
  }
  for (const auto& [call, entries] : by_call) {
    SCOPED_TRACE(call);
    int cut = 0;
    std::set<std::string> cut_paths, served_paths;
    for (const Json::Value& entry : entries) {
      if (entry["fault"].asString() == "cut") {
        ++cut;
        cut_paths.insert(entry["path"].asString());
      } else if (entry["fault"].asString().empty() && entry["status"].asInt() == 200) {
        served_paths.insert(entry["path"].asString());
      }
    }
    EXPECT_EQ(cut, 1);
    ASSERT_FALSE(served_paths.empty());
    if (call[0] != '/') {
      EXPECT_EQ(cut_paths.begin()->find("/wanted/proxy/"), std::string::npos);
      EXPECT_EQ(served_paths.begin()->rfind("/wanted/proxy/", 0), 0u) << *served_paths.begin();
    }
  }
  // What the replies carry arrived: the score too.
  int32_t value = -1;
  EXPECT_TRUE(tolvid::GetIntProperty(kKey, u"score", &value));
  uint8_t vip[512];
  uint32_t vip_size = sizeof vip;
  EXPECT_NE(tolvid::GetShareData()->GetBytes(u"tolv.vip_type", vip, &vip_size, 1), 0);
  EXPECT_TRUE(tolvid::GetIntProperty(kKey, u"level", &value));
  EXPECT_TRUE(CLoginExpTask::CacheValid());
  EXPECT_EQ(client_->Count(kNotifySignInResult), 1u);
}

}  // namespace
}  // namespace reltest
