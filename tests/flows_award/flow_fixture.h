// The fixture of the flow tests: the member service on a free port, a client
// window of "tolv" on a thread of its own, and an instance of "tolv" started
// on the test's thread and signed in by its sign-in report (the account
// stored in the user information store, then the 791 success through Notify,
// as the sign-in flow ends).
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client_window.h"
#include "core/notify.h"
#include "instance/vek_exp_login_impl.h"
#include "instance/vek_exp_login_proxy.h"
#include "member_service_runner.h"
#include "net/jx_task_mgr.h"
#include "net_test_env.h"
#include "platform/text.h"
#include "stores/today_priv_status_impl.h"
#include "stores/today_task_status_impl.h"
#include "support/share_data.h"
#include "tolvid/platform.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

namespace flowtest {

using nettest::ClientWindow;
using nettest::Received;

class FlowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::PrepareProcess();
    ASSERT_TRUE(service_.Start({"--user", nettest::MemberServiceUserArg()}));
    nettest::UseDeploySettings(service_.deploy_config());
    client_ = std::make_unique<ClientWindow>();
    ASSERT_TRUE(client_->ok());
    login_ = CreateExpLogin();
    ASSERT_NE(login_, nullptr);
    ASSERT_EQ(login_->Start(u"tolv", 0), 1);
    nettest::SignInUser(u"tolv");
    tolvid::SignInResultRecord record{};
    record.size = sizeof(record);
    record.success = 1;
    platform::CopyToArray(u"tolv", record.product_key, std::size(record.product_key));
    tolvid::Notify(u"tolv", tolvid::kNotifySignInResult, &record, sizeof(record));
    instance_ = tolvid::FindInstance(u"tolv");
    ASSERT_NE(instance_, nullptr);
    ASSERT_TRUE(instance_->signed_in());
    tasks_ = tolvid::CTodayTaskStatusMgr::GetInstance().GetData(u"tolv");
    privileges_ = tolvid::CTodayPrivStatusMgr::GetInstance().GetData(u"tolv");
    ASSERT_NE(tasks_, nullptr);
    ASSERT_NE(privileges_, nullptr);
  }

  void TearDown() override {
    instance_.reset();
    if (login_ != nullptr) login_->Stop(u"tolv");
  }

  // Sends a request record from the client window to the instance's window
  // on a thread of its own while this thread pumps; true when answered.
  template <class Record>
  bool SendFromClient(uint32_t code, const Record& record) {
    const VekHwnd target = InstanceWindow();
    const VekHwnd from = client_->hwnd();
    std::atomic<int> sent{-1};
    std::thread sender([&] {
      sent.store(VekSendCopyData(target, from, code, &record, sizeof(record), 5000, nullptr));
    });
    while (sent.load() < 0) VekPumpMessages(5);
    sender.join();
    return sent.load() == 1;
  }

  // The instance's notification window.
  static VekHwnd InstanceWindow() {
    int32_t hwnd = 0;
    tolvid::GetIntProperty(u"tolv", u"msg_handle", &hwnd);
    return static_cast<VekHwnd>(hwnd);
  }

  static int32_t Int(const char16_t* name, int32_t absent = -999) {
    int32_t value = absent;
    tolvid::GetIntProperty(u"tolv", name, &value);
    return value;
  }

  // A control call of the member service; true when it answered ok.
  bool Control(const std::string& what) {
    return nettest::Control(service_.base_url(), what)["ok"].asBool();
  }
  // Fails the next `count` calls of `method` with `kind` (and errno `code`).
  bool Fail(const std::string& method, const std::string& kind, int code = 0, int count = 1) {
    return Control("fail?method=" + method + "&kind=" + kind + "&code=" + std::to_string(code) +
                   "&count=" + std::to_string(count));
  }
  bool Delay(const std::string& method, int ms) {
    return Control("latency?method=" + method + "&ms=" + std::to_string(ms));
  }
  // The logged requests of `method`, in arrival order.
  std::vector<Json::Value> Requests(const std::string& method) {
    std::vector<Json::Value> out;
    const Json::Value log = nettest::Control(service_.base_url(), "log");
    for (const Json::Value& entry : log["entries"]) {
      if (entry["method"].asString() == method) out.push_back(entry);
    }
    return out;
  }
  // A parameter of a logged request ("" when absent).
  static std::string Param(const Json::Value& entry, const std::string& name) {
    for (const Json::Value& pair : entry["params"]) {
      if (pair.isArray() && pair.size() == 2 && pair[0].asString() == name) {
        return pair[1].asString();
      }
      if (pair.isObject() && pair["name"].asString() == name) return pair["value"].asString();
    }
    return {};
  }
  Json::Value State() {
    return nettest::Control(service_.base_url(), std::string("state?zid=") + nettest::kZid);
  }

  // A daily task record as the task-status reply and the sign-in flow leave
  // it.
  void AddTask(int32_t id, const std::u16string& tip = u"", int32_t profile_pending = 0) {
    tolvid::TaskStatus status;
    status.tip = tip;
    status.profilePending = profile_pending;
    tasks_->SetTaskStatus(id, status);
  }

  vektest::MemberServiceRunner service_;
  std::unique_ptr<ClientWindow> client_;
  tolvid::IVekExpLogin* login_ = nullptr;
  std::shared_ptr<tolvid::CVekExpLoginImpl> instance_;
  tolvid::CTodayTaskStatusImpl* tasks_ = nullptr;
  tolvid::CTodayPrivStatusImpl* privileges_ = nullptr;
};

}  // namespace flowtest
