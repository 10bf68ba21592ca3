// The fixture of the fault tests: the local member service on a free port
// serving a generated catalogue, a client window of "tolv" on a thread of its
// own that records the 791 results, and an instance of "tolv" started on the
// test's thread. Sign-ins go through the exported interface over real HTTP;
// the service's request log tells what was fetched.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client_window.h"
#include "flows/login_exp_task.h"
#include "member_service_runner.h"
#include "net_test_env.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "stores/cdn_level_data_impl.h"
#include "stores/cdn_msg_data_impl.h"
#include "stores/cdn_priv_data_impl.h"
#include "stores/cdn_section_data_impl.h"
#include "stores/cdn_task_data_impl.h"
#include "stores/serialize_archive.h"
#include "support/module_log.h"
#include "test_env.h"
#include "tolvid/platform.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

namespace faulttest {

inline constexpr char16_t kKey[] = u"tolv";
// The catalogue parts a sign-in fetches, as the last part of their paths.
inline const std::vector<std::string> kCatalogueParts = {"level.js", "percent.js", "task-",
                                                         "privilege-", "message.js"};

// The account the member service knows, as a host passes it to SignIn.
inline tolvid::UserAccountRecord Account() { return nettest::TestAccountRecord(); }

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The error log of this process's user.
inline std::string ErrorLogPath() {
  const std::u16string folder =
      platform::PathAppend(platform::RoamingAppDataFolder(), tolvid::kLogFolder);
  return platform::Utf16ToUtf8(platform::PathAppend(folder, tolvid::kLogFileName));
}

// Whether `path` is a whole data file: its frame, header and digest check.
inline bool IsWholeDataFile(const std::string& path) {
  tolvid::CSerializeArchive archive(platform::Utf8ToUtf16(path), tolvid::CSerializeArchive::kLoad);
  return archive.Open() == 1;
}

class SignInFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::PrepareProcess();
    // The error log is written only when its folder exists.
    std::filesystem::create_directories(std::filesystem::path(ErrorLogPath()).parent_path());
    catalogue_dir_ = vektest::TempRoot() + "/catalogue";
    ASSERT_TRUE(service_.Start({"--user", nettest::MemberServiceUserArg(), "--generate",
                                "--write-catalogue", catalogue_dir_}));
    nettest::UseDeploySettings(service_.deploy_config());
    client_ = std::make_unique<nettest::ClientWindow>();
    ASSERT_TRUE(client_->ok());
    login_ = CreateExpLogin();
    ASSERT_NE(login_, nullptr);
    ASSERT_EQ(login_->Start(kKey, 0), 1);
  }

  void TearDown() override {
    if (login_ != nullptr) login_->Stop(kKey);
    client_.reset();
    service_.Stop();
  }

  // Signs in and returns the run's 791 record (size 0 when none came).
  tolvid::SignInResultRecord SignIn() {
    EXPECT_EQ(login_->SignIn(kKey, Account(), 0), 1);
    nettest::Received got;
    if (!client_->WaitFor(tolvid::kNotifySignInResult, ++results_, &got)) {
      --results_;
      return {};
    }
    return got.As<tolvid::SignInResultRecord>();
  }
  void SignOut() { login_->SignOut(kKey, tolvid::kQuietMarker); }

  Json::Value Control(const std::string& what) {
    return nettest::Control(service_.base_url(), what);
  }
  // Waits until no request is in flight, then forgets the log.
  void ClearRequestLog() {
    ASSERT_TRUE(vektest::WaitUntil([&] { return Control("log")["in_flight"].asInt() == 0; },
                                   std::chrono::seconds(10)));
    Control("log/clear");
  }
  // The catalogue parts fetched since the log was cleared, in kCatalogueParts
  // order (each once).
  std::vector<std::string> FetchedParts() {
    EXPECT_TRUE(vektest::WaitUntil([&] { return Control("log")["in_flight"].asInt() == 0; },
                                   std::chrono::seconds(10)));
    std::vector<std::string> paths;
    const Json::Value log = Control("log");
    for (const Json::Value& entry : log["entries"]) paths.push_back(entry["path"].asString());
    std::vector<std::string> parts;
    for (const std::string& part : kCatalogueParts) {
      for (const std::string& path : paths) {
        if (path.rfind("/zucexp/", 0) == 0 && path.find("/" + part) != std::string::npos) {
          parts.push_back(part);
          break;
        }
      }
    }
    return parts;
  }

  // The five data files of "tolv", in kCatalogueParts order.
  static std::vector<std::string> DataFiles() {
    using namespace tolvid;
    std::vector<std::string> out;
    for (const std::u16string& path :
         {CCDNLevelDataMgr::GetInstance().GetData(kKey)->GetFilePath(),
          CSectionDataMgr::GetInstance().GetData(kKey)->GetFilePath(),
          CCDNTaskDataMgr::GetInstance().GetData(kKey)->GetFilePath(),
          CCDNPrivDataMgr::GetInstance().GetData(kKey)->GetFilePath(),
          CCDNMsgDataMgr::GetInstance().GetData(kKey)->GetFilePath()}) {
      out.push_back(platform::Utf16ToUtf8(path));
    }
    return out;
  }

  // The task ids the task store holds, and those of the served catalogue.
  static std::vector<int32_t> StoredTaskIds() {
    std::vector<int32_t> ids;
    tolvid::CCDNTaskDataMgr::GetInstance().GetData(kKey)->GetTaskIds(&ids);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::vector<int32_t> CatalogueTaskIds() {
    std::vector<int32_t> ids;
    const Json::Value tasks = nettest::ParseJsonText(ReadText(catalogue_dir_ + "/tolv/tasks.json"));
    for (const Json::Value& task : tasks) {
      const Json::Value& id = task["taskid"];
      ids.push_back(id.isString() ? std::stoi(id.asString()) : id.asInt());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  vektest::MemberServiceRunner service_;
  std::unique_ptr<nettest::ClientWindow> client_;
  tolvid::IVekExpLogin* login_ = nullptr;
  std::string catalogue_dir_;
  size_t results_ = 0;
};

}  // namespace faulttest
