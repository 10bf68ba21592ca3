// The sign-in flow end to end: this process is the host (the library's
// exported interface, its window pumped here), the local member service
// answers every step over real HTTP, a client window lives in another
// process, and the catalogue segments are read by yet another process.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/status.h"
#include "core_test_util.h"
#include "flows/login_exp_task.h"
#include "member_service_runner.h"
#include "net/jx_task_context.h"
#include "net/jx_task_mgr.h"
#include "net_test_env.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "segment_reader_process.h"
#include "stores/cdn_level_data_impl.h"
#include "stores/cdn_msg_data_impl.h"
#include "stores/cdn_priv_data_impl.h"
#include "stores/cdn_section_data_impl.h"
#include "stores/cdn_task_data_impl.h"
#include "stores/status_blocks.h"
#include "support/install_paths.h"
#include "support/share_data.h"
#include "test_env.h"
#include "tolvid/platform.h"
#include "tolvid/records.h"
#include "tolvid/segment_format.h"
#include "tolvid/tolvid.h"

namespace {

using tolvid::CLoginExpTask;
using tolvid::SignInResultRecord;

constexpr char16_t kKey[] = u"tolv";

Json::Value ReadJsonFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return nettest::ParseJsonText(text.str());
}

int IntOf(const Json::Value& value) {
  return value.isString() ? std::stoi(value.asString()) : value.asInt();
}

bool HexToBytes(const std::string& hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    out->push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return true;
}

// Reads a catalogue segment in a process of its own (running `reader`); its
// one output line.
std::string SegmentLine(const std::string& reader, tolvid::segment::Catalogue catalogue,
                        const char* kind) {
  return flowtest::RunAndReadOutput(
      reader, {kind, platform::Utf16ToUtf8(tolvid::segment::MappingName(catalogue, kKey)),
               platform::Utf16ToUtf8(tolvid::segment::MutexName(catalogue, kKey)), "5000"});
}

// The ids of a segment line "ok <length> <count> <id>:<...> ...".
std::set<int> SegmentIds(const std::string& line) {
  std::istringstream words(line);
  std::string ok, length, count, item;
  std::set<int> ids;
  if (!(words >> ok >> length >> count) || ok != "ok") return ids;
  while (words >> item) ids.insert(std::stoi(item.substr(0, item.find(':'))));
  return ids;
}

class SignInFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::PrepareProcess();
    catalogue_dir_ = vektest::TempRoot() + "/catalogue";
    ASSERT_TRUE(StartService());
    client_ = coretest::ChildClient::Window("JxVekExpClient", "JxVekExpClient_tolv");
    ASSERT_TRUE(client_);
    login_ = CreateExpLogin();
    ASSERT_NE(login_, nullptr);
    ASSERT_EQ(login_->Start(kKey, 0), 1);
  }

  void TearDown() override {
    if (login_ != nullptr) login_->Stop(kKey);
    if (service_) service_->Stop();
  }

  // Starts the service on a generated catalogue (written to catalogue_dir_),
  // or on the catalogue folder `serve` when given.
  bool StartService(const std::string& serve = {}) {
    if (service_) service_->Stop();
    service_ = std::make_unique<vektest::MemberServiceRunner>();
    std::vector<std::string> args = {"--user", nettest::MemberServiceUserArg()};
    if (serve.empty()) {
      args.insert(args.end(), {"--generate", "--write-catalogue", catalogue_dir_});
    } else {
      args.insert(args.end(), {"--catalogue", serve});
    }
    if (!service_->Start(args)) return false;
    nettest::UseDeploySettings(service_->deploy_config());
    return true;
  }

  Json::Value Control(const std::string& what) {
    return nettest::Control(service_->base_url(), what);
  }

  // The methods (or paths, for the catalogue and score hosts) the service
  // heard, in order.
  std::vector<std::string> Steps() {
    std::vector<std::string> steps;
    const Json::Value log = Control("log");
    for (const Json::Value& entry : log["entries"]) {
      const std::string method = entry["method"].asString();
      steps.push_back(method.empty() ? entry["path"].asString() : method);
    }
    return steps;
  }

  // The value of parameter `name` of the first logged request of `method`.
  std::string Param(const std::string& method, const std::string& name) {
    const Json::Value log = Control("log");
    for (const Json::Value& entry : log["entries"]) {
      if (entry["method"].asString() != method) continue;
      for (const Json::Value& pair : entry["params"]) {
        if (pair[0].asString() == name) return pair[1].asString();
      }
    }
    return "<none>";
  }

  // Waits until the service has no request in flight, so no step of a run
  // that ended is still out when the next run starts.
  void AwaitServiceIdle(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    ASSERT_TRUE(
        vektest::WaitUntil([&] { return Control("log")["in_flight"].asInt() == 0; }, limit));
  }

 public:
  static tolvid::UserAccountRecord Account(bool with_cookies = true) {
    return nettest::TestAccountRecord(with_cookies);
  }

 protected:
  // Collects the 791 records of the lines the client printed.
  void Collect(const std::vector<std::string>& lines) {
    for (const std::string& line : coretest::GotLines(lines, tolvid::kNotifySignInResult)) {
      std::istringstream words(line);
      std::string verb, hwnd, code, size, hex, bytes;
      words >> verb >> hwnd >> code >> size >> hex;
      // The client reports the first 32 bytes: the fields and the start of
      // the product key.
      SignInResultRecord record{};
      if (HexToBytes(hex, &bytes) && std::stoul(size) == sizeof(record)) {
        std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(record)));
      }
      results_.push_back(record);
    }
  }

  // The next 791 record the client window received (pumping this thread's
  // windows meanwhile); a record of size 0 when none came.
  SignInResultRecord AwaitResult() {
    const size_t wanted = results_.size() + 1;
    for (int i = 0; i < 2000 && results_.size() < wanted; ++i) {
      std::optional<std::string> line = client_->NextLine(60000);
      if (!line) break;
      Collect({*line});
    }
    return results_.size() >= wanted ? results_[wanted - 1] : SignInResultRecord{};
  }

  // Every 791 received so far, after the ones already seen.
  size_t DrainResults() {
    const size_t before = results_.size();
    Collect(client_->Drain());
    return results_.size() - before;
  }

  SignInResultRecord SignInAndWait(bool with_cookies = true) {
    EXPECT_EQ(login_->SignIn(kKey, Account(with_cookies), 0), 1);
    return AwaitResult();
  }

  void SignOut() { login_->SignOut(kKey, tolvid::kQuietMarker); }

  std::unique_ptr<vektest::MemberServiceRunner> service_;
  std::unique_ptr<coretest::ChildClient> client_;
  tolvid::IVekExpLogin* login_ = nullptr;
  std::string catalogue_dir_;
  std::vector<SignInResultRecord> results_;
};

TEST_F(SignInFlowTest, ColdSignInPublishesTheCatalogueAndTheSecondFetchesNothing) {
  const SignInResultRecord result = SignInAndWait();
  ASSERT_EQ(result.size, static_cast<int32_t>(sizeof(SignInResultRecord)));
  EXPECT_EQ(result.success, 1);
  EXPECT_EQ(result.error_kind, 0);
  EXPECT_EQ(result.error_code, 0);
  EXPECT_EQ(platform::Utf16ToUtf8(result.product_key), "tolv");

  // Every step reached the service (the score call may still be on its way).
  AwaitServiceIdle();
  const std::vector<std::string> steps = Steps();
  auto heard = [&](const std::string& step) {
    for (const std::string& s : steps) {
      if (s.find(step) != std::string::npos) return true;
    }
    return false;
  };
  for (const char* step : {"Exp.getUserExp", "Publish.getVer", "Track.getUserTrack", "/level.js",
                           "/percent.js", "/task-", "/privilege-", "/message.js",
                           "Task.getUserTasksState", "Privilege.getUserPrivileges", "/score"}) {
    EXPECT_TRUE(heard(step)) << step;
  }

  // Properties agree with the catalogue and the user's state.
  const std::string product_dir = catalogue_dir_ + "/tolv/";
  const Json::Value tasks = ReadJsonFile(product_dir + "tasks.json");
  const Json::Value privileges = ReadJsonFile(product_dir + "privileges.json");
  const Json::Value levels = ReadJsonFile(product_dir + "levels.json");
  ASSERT_GT(tasks.size(), 0u);
  const int exp = Control(std::string("state?zid=") + nettest::kZid)["exp"].asInt();
  int level = 0;
  int next_exp = 16777215;
  for (const Json::Value& entry : levels) {
    if (IntOf(entry["exp"]) <= exp) {
      level = std::max(level, IntOf(entry["id"]));
    } else {
      next_exp = std::min(next_exp, IntOf(entry["exp"]));
    }
  }
  int32_t value = -1;
  EXPECT_TRUE(tolvid::GetIntProperty(kKey, u"level", &value));
  EXPECT_EQ(value, level);
  EXPECT_TRUE(tolvid::GetIntProperty(kKey, u"next_level_exp", &value));
  EXPECT_EQ(value, next_exp);
  EXPECT_TRUE(tolvid::GetIntProperty(kKey, u"percent", &value));
  EXPECT_TRUE(tolvid::GetIntProperty(kKey, u"today_exp", &value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(tolvid::GetIntProperty(kKey, u"task_finished_and_all_count", &value));
  EXPECT_TRUE(tolvid::GetIntProperty(kKey, u"last_error", &value));
  EXPECT_EQ(value, 0);
  std::set<int> task_ids;
  for (const Json::Value& task : tasks) {
    const int id = IntOf(task["taskid"]);
    task_ids.insert(id);
    tolvid::TaskStatusBlock block{};
    EXPECT_TRUE(tolvid::GetBytesItemProperty(kKey, u"task_status", id, &block, sizeof block)) << id;
  }

  // The status query named every catalogue task, ascending, comma-separated.
  std::string expected_ids;
  for (int id : task_ids) expected_ids += (expected_ids.empty() ? "" : ",") + std::to_string(id);
  EXPECT_EQ(Param("Task.getUserTasksState", "taskids"), expected_ids);

  // The three segments, read by another process, hold the catalogue.
  using tolvid::segment::Catalogue;
  for (const std::string& reader : flowtest::SegmentReaderPrograms()) {
    SCOPED_TRACE(reader);
    EXPECT_EQ(SegmentIds(SegmentLine(reader, Catalogue::kTask, "task")), task_ids);
    const std::set<int> shown = SegmentIds(SegmentLine(reader, Catalogue::kPrivilege, "priv"));
    for (int id : shown) {
      tolvid::PrivStatusBlock block{};
      EXPECT_TRUE(tolvid::GetBytesItemProperty(kKey, u"priv_status", id, &block, sizeof block))
          << id;
    }
    EXPECT_LE(shown.size(), privileges.size());
    EXPECT_EQ(SegmentLine(reader, Catalogue::kMessage, "msg").rfind("ok ", 0), 0u);
  }

  // The five data files exist and the cache is marked complete.
  for (const std::u16string& path :
       {tolvid::CCDNTaskDataMgr::GetInstance().GetData(kKey)->GetFilePath(),
        tolvid::CCDNPrivDataMgr::GetInstance().GetData(kKey)->GetFilePath(),
        tolvid::CCDNMsgDataMgr::GetInstance().GetData(kKey)->GetFilePath(),
        tolvid::CCDNLevelDataMgr::GetInstance().GetData(kKey)->GetFilePath(),
        tolvid::CSectionDataMgr::GetInstance().GetData(kKey)->GetFilePath()}) {
    EXPECT_TRUE(platform::FileExists(path)) << platform::Utf16ToUtf8(path);
  }
  EXPECT_TRUE(CLoginExpTask::CacheValid());

  // The same day again: no list, no table.
  SignOut();
  Control("log/clear");
  const SignInResultRecord again = SignInAndWait();
  EXPECT_EQ(again.success, 1);
  EXPECT_EQ(again.error_code, 0);
  AwaitServiceIdle();
  for (const std::string& step : Steps()) {
    EXPECT_EQ(step.find("/zucexp/"), std::string::npos) << step;
  }
  EXPECT_TRUE(CLoginExpTask::CacheValid());
  EXPECT_EQ(DrainResults(), 0u);
}

// Each failing step ends the run with its offset and one record; the next
// sign-in then succeeds.
TEST_F(SignInFlowTest, FailingStepEndsTheRunWithItsOffsetCode) {
  struct Case {
    const char* rule;  // the control request that makes the step fail
    int32_t kind;
    int32_t offset;
    int32_t code;  // the service's errno, or 0 for a transport failure
  } cases[] = {
      {"fail?method=Exp.getUserExp&kind=errno&code=1234", 2, 4000000, 1234},
      {"fail?method=Exp.getUserExp&kind=close&count=10", 1, 4000000, 0},
      {"fail?method=Publish.getVer&kind=errno&code=77", 2, 9000000, 77},
      {"fail?method=Track.getUserTrack&kind=errno&code=55", 2, 5000000, 55},
      {"fail?method=Task.getUserTasksState&kind=errno&code=66", 2, 2000000, 66},
      {"fail?method=Privilege.getUserPrivileges&kind=close&count=10", 1, 3000000, 0},
      {"fail?path=/zucexp/tolv/2.0/level.js&kind=errno&code=9", 2, 8000000, 9},
      {"fail?path=/zucexp/tolv/2.0/task-*&kind=close&count=10", 1, 8000000, 0},
      // Garbage in the middle of the run: a reply that is not JSON.
      {"fail?method=Privilege.getUserPrivileges&kind=nonjson", 2, 3000000, -1},
  };
  // A cold cache for every case: the lists and tables are fetched each time.
  const std::u16string ini =
      platform::PathAppend(tolvid::GetUserDataFolder(kKey), CLoginExpTask::kDailyIni);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    CLoginExpTask::SetCacheValid(0);
    platform::WritePrivateProfileString(CLoginExpTask::kDailySection, CLoginExpTask::kDailyKey,
                                        u"0", ini);
    ASSERT_TRUE(Control(c.rule)["ok"].asBool());
    const SignInResultRecord failed = SignInAndWait();
    EXPECT_EQ(failed.size, static_cast<int32_t>(sizeof(SignInResultRecord)));
    EXPECT_EQ(failed.success, 0);
    EXPECT_EQ(failed.error_kind, c.kind);
    if (c.code > 0) {
      EXPECT_EQ(failed.error_code, c.offset + c.code);
    } else {
      // A transport or reply code, with the step's offset.
      EXPECT_NE(failed.error_code, c.offset);
      EXPECT_GE(failed.error_code, c.offset - 1000000);
      EXPECT_LT(failed.error_code, c.offset + 1000000);
    }
    int32_t last_error = 0;
    EXPECT_TRUE(tolvid::GetIntProperty(kKey, u"last_error", &last_error));
    EXPECT_EQ(last_error, failed.error_code);
    AwaitServiceIdle();
    Control("clear-faults");

    const SignInResultRecord next = SignInAndWait();
    EXPECT_EQ(next.success, 1);
    AwaitServiceIdle();
    EXPECT_EQ(DrainResults(), 0u);  // nothing after the two records
    SignOut();
  }
}

TEST_F(SignInFlowTest, NoStatusDataCompletesTheRun) {
  ASSERT_TRUE(Control("fail?method=Task.getUserTasksState&kind=errno&code=3001")["ok"].asBool());
  ASSERT_TRUE(
      Control("fail?method=Privilege.getUserPrivileges&kind=errno&code=2001")["ok"].asBool());
  const SignInResultRecord result = SignInAndWait();
  EXPECT_EQ(result.success, 1);
  EXPECT_EQ(result.error_code, 0);
  EXPECT_TRUE(CLoginExpTask::CacheValid());
}

// A step whose start gives no outcome (the account lacks its cookie values,
// so the experience call is never sent) ends the run at once with its status.
TEST_F(SignInFlowTest, StepThatCannotStartEndsTheRun) {
  const SignInResultRecord failed = SignInAndWait(/*with_cookies=*/false);
  EXPECT_EQ(failed.success, 0);
  EXPECT_EQ(failed.error_kind, 1);
  const int32_t status = static_cast<int32_t>(static_cast<uint32_t>(failed.error_code) - 4000000u);
  EXPECT_TRUE(status == tolvid::kEFail || status == tolvid::kEInvalidArg) << failed.error_code;
  AwaitServiceIdle();
  EXPECT_EQ(DrainResults(), 0u);
  EXPECT_EQ(SignInAndWait().success, 1);
}

TEST_F(SignInFlowTest, ServiceDownGivesOneFailureAndTheNextSignInWorks) {
  service_->Stop();
  const SignInResultRecord failed = SignInAndWait();
  EXPECT_EQ(failed.success, 0);
  EXPECT_EQ(failed.error_kind, 1);
  int32_t last_error = 0;
  EXPECT_TRUE(tolvid::GetIntProperty(kKey, u"last_error", &last_error));
  EXPECT_EQ(last_error, failed.error_code);
  EXPECT_NE(last_error, 0);

  ASSERT_TRUE(StartService());
  EXPECT_EQ(SignInAndWait().success, 1);
  AwaitServiceIdle();
  EXPECT_EQ(DrainResults(), 0u);
}

TEST_F(SignInFlowTest, ServiceDyingBetweenTwoStepsGivesOneFailure) {
  // The task status query stalls; the service dies while it waits.
  ASSERT_TRUE(Control("latency?method=Task.getUserTasksState&ms=60000")["ok"].asBool());
  EXPECT_EQ(login_->SignIn(kKey, Account(), 0), 1);
  // Every other step of the run has been answered, so the one request
  // still out is the stalled status query.
  ASSERT_TRUE(vektest::WaitUntil(
      [&] {
        const std::vector<std::string> steps = Steps();
        auto heard = [&](const std::string& step) {
          for (const std::string& s : steps) {
            if (s.find(step) != std::string::npos) return true;
          }
          return false;
        };
        return heard("Privilege.getUserPrivileges") && heard("/score") && heard("/task-") &&
               Control("log")["in_flight"].asInt() == 1;
      },
      std::chrono::seconds(30)))
      << "heard " << ::testing::PrintToString(Steps()) << ", in flight "
      << Control("log")["in_flight"].asInt();
  service_->Stop();
  const SignInResultRecord failed = AwaitResult();
  EXPECT_EQ(failed.success, 0);
  EXPECT_NE(failed.error_kind, 0);
  EXPECT_GE(failed.error_code, 1000000);
  EXPECT_LT(failed.error_code, 3000000);

  ASSERT_TRUE(StartService());
  EXPECT_EQ(SignInAndWait().success, 1);
  AwaitServiceIdle();
  EXPECT_EQ(DrainResults(), 0u);
}

// The version call stalls past the transport's timeout (15 s); the stalled
// request outlives the run on the service side.
TEST_F(SignInFlowTest, StallPastTheTimeoutGivesOneFailure) {
  ASSERT_TRUE(Control("latency?method=Publish.getVer&ms=20000")["ok"].asBool());
  const SignInResultRecord failed = SignInAndWait();
  EXPECT_EQ(failed.success, 0);
  EXPECT_EQ(failed.error_kind, 1);
  EXPECT_GT(failed.error_code, 9000000 - 1000000);
  EXPECT_LT(failed.error_code, 9000000 + 1000000);
  ASSERT_TRUE(Control("latency?method=Publish.getVer&ms=0")["ok"].asBool());
  EXPECT_EQ(SignInAndWait().success, 1);
  AwaitServiceIdle(std::chrono::seconds(30));
  EXPECT_EQ(DrainResults(), 0u);
}

// A task done today that asks for the profile makes the run read it; that
// read failing does not end the run.
TEST_F(SignInFlowTest, ProfileReadFailureDoesNotEndTheRun) {
  // The generated catalogue, with its first task asking for the profile
  // once it is finished.
  const std::string serve = vektest::TempRoot() + "/catalogue-profile";
  std::filesystem::copy(catalogue_dir_, serve, std::filesystem::copy_options::recursive);
  Json::Value tasks = ReadJsonFile(serve + "/tolv/tasks.json");
  ASSERT_GT(tasks.size(), 0u);
  const int task_id = IntOf(tasks[0]["taskid"]);
  tasks[0]["target"] = "json";
  tasks[0]["url"] =
      R"({"target":"open_url","urlparam":"http://127.0.0.1/x","needfinishtogetprofile":"1"})";
  {
    std::ofstream out(serve + "/tolv/tasks.json", std::ios::trunc);
    out << tasks.toStyledString();
  }
  ASSERT_TRUE(StartService(serve));
  ASSERT_EQ(SignInAndWait().success, 1);

  // The task is done today.
  tolvid::CJXTaskContext context;
  context.SetText(tolvid::kCtxTaskId, platform::ToWide(task_id));
  nettest::OutcomeRecorder recorder;
  tolvid::IJXTask* done = tolvid::GetTaskMgr()->GetTask(kKey, tolvid::kTaskSetUserTaskDone);
  ASSERT_NE(done, nullptr);
  done->SetCallback(&recorder);
  done->SetContext(&context);
  ASSERT_EQ(done->Start(kKey, 0), tolvid::kStartHandedOver);
  ASSERT_TRUE(recorder.WaitFor(1));
  ASSERT_TRUE(recorder.outcomes()[0].complete);
  done->SetCallback(nullptr);
  done->SetContext(nullptr);
  SignOut();
  AwaitServiceIdle();

  ASSERT_TRUE(Control("fail?method=Profile.getUserProfile&kind=close&count=10")["ok"].asBool());
  Control("log/clear");
  const SignInResultRecord result = SignInAndWait();
  EXPECT_EQ(result.success, 1);
  EXPECT_EQ(result.error_code, 0);
  AwaitServiceIdle();
  EXPECT_NE(Param("Profile.getUserProfile", "method"), "<none>");
  int32_t last_error = -1;
  EXPECT_TRUE(tolvid::GetIntProperty(kKey, u"last_error", &last_error));
  EXPECT_EQ(last_error, 0);
  EXPECT_EQ(DrainResults(), 0u);
}

// A client that signs in again the moment it hears of a result (inside its
// window procedure, while the result is still being broadcast) finds the
// flow ready for the next run.
struct ReSignIn {
  tolvid::IVekExpLogin* login = nullptr;
  int results = 0;
  int successes = 0;
  int32_t second_sign_in = -1;
};

intptr_t ReSignInProc(VekHwnd, uint32_t msg, uintptr_t, intptr_t lparam, void* user) {
  if (msg != VEK_WM_COPYDATA || lparam == 0) return 0;
  auto* state = static_cast<ReSignIn*>(user);
  const auto* data = reinterpret_cast<const VekCopyData*>(lparam);
  if (data->code != tolvid::kNotifySignInResult || data->size != sizeof(SignInResultRecord)) {
    return 1;
  }
  SignInResultRecord record;
  std::memcpy(&record, data->data, sizeof record);
  ++state->results;
  if (record.success == 1) ++state->successes;
  if (state->results == 1) {
    state->login->SignOut(kKey, tolvid::kQuietMarker);
    state->second_sign_in = state->login->SignIn(kKey, SignInFlowTest::Account(), 0);
  }
  return 1;
}

TEST_F(SignInFlowTest, SigningInAgainOnHearingTheResultStartsTheNextRun) {
  ReSignIn state;
  state.login = login_;
  const VekHwnd window =
      VekCreateWindow(u"JxVekExpClient", u"JxVekExpClient_tolv", ReSignInProc, &state);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(login_->SignIn(kKey, Account(), 0), 1);
  EXPECT_TRUE(vektest::WaitUntil(
      [&] {
        VekPumpMessages(10);
        return state.results >= 2;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(state.second_sign_in, 1);
  EXPECT_EQ(state.successes, 2);
  VekDestroyWindow(window);
}

}  // namespace
