// The eight catalogue fetches end to end: the task manager builds them, they
// GET the member service's generated catalogue over loopback (no query, no
// cookie), and their readers fill the product's stores; a missing file is an
// unusable reply, a dead primary host is retried on the second static host
// (the single-item fetches repeat their own URL), and a single privilege
// below id 1000 is read without a report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "catalogue/active_catalogue_versions.h"
#include "catalogue/cdn_fetch_task.h"
#include "core/status.h"
#include "flows/member_task_factory.h"
#include "member_service_runner.h"
#include "net/jx_task_mgr.h"
#include "net_test_env.h"
#include "platform/text.h"
#include "recording_catalogue_stores.h"
#include "test_env.h"

namespace tolvid {
namespace {

using nettest::Outcome;
using nettest::OutcomeRecorder;

class CatalogueFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::PrepareProcess();
    InstallMemberTasks();
    ASSERT_TRUE(service_.Start({"--user", nettest::MemberServiceUserArg()}));
    stores_.Install();
  }
  void TearDown() override {
    nettest::CloseSession();
    service_.Stop();
  }

  // Starts `type` for "tolv" with the recorder and waits for its outcome.
  Outcome Fetch(int32_t type, intptr_t param = 0) {
    const size_t before = recorder_.outcomes().size();
    IJXTask* task = GetTaskMgr()->GetTask(u"tolv", type);
    if (task == nullptr) return {};
    task->SetCallback(&recorder_);
    task->SetContext(nullptr);
    EXPECT_EQ(task->Start(u"tolv", param), kStartHandedOver) << type;
    EXPECT_TRUE(recorder_.WaitFor(before + 1)) << type;
    const auto outcomes = recorder_.outcomes();
    return outcomes.size() > before ? outcomes[before] : Outcome{};
  }

  Json::Value Log() { return nettest::Control(service_.base_url(), "log")["entries"]; }

  vektest::MemberServiceRunner service_;
  cattest::RecordingCatalogueStores stores_;
  OutcomeRecorder recorder_;
};

TEST_F(CatalogueFetch, EveryFileFillsItsStore) {
  ASSERT_TRUE(nettest::OpenSession(service_.deploy_config()));
  const Outcome ver = Fetch(kTaskGetCDNVer);
  EXPECT_TRUE(ver.complete);
  EXPECT_EQ(ver.type, kTaskGetCDNVer);
  EXPECT_NE(ver.request_id, 0u);
  const CatalogueVersions versions = stores_.ver.versions;
  ASSERT_EQ(versions.task.size(), 32u);
  ASSERT_EQ(versions.privilege.size(), 32u);
  ActiveCatalogueVersions::GetInstance().Set(versions.task, versions.privilege);

  for (int32_t type : {kTaskGetCDNTaskList, kTaskGetCDNPrivList, kTaskGetCDNLevelList,
                       kTaskGetCDNPercentData, kTaskGetCDNMsgList}) {
    const Outcome o = Fetch(type);
    EXPECT_TRUE(o.complete) << type << " " << o.kind << " " << o.code;
    EXPECT_EQ(o.type, type);
  }
  EXPECT_EQ(stores_.task.calls.front(), "Clear");
  EXPECT_EQ(stores_.task.version, versions.task);
  ASSERT_EQ(stores_.task.added.size(), 200u);
  EXPECT_EQ(stores_.priv.version, versions.privilege);
  EXPECT_EQ(stores_.priv.added.size(), 200u);
  EXPECT_EQ(stores_.msg.version, versions.message);
  EXPECT_EQ(stores_.msg.added.size(), 300u);
  EXPECT_EQ(stores_.level.added.size(), 60u);
  EXPECT_EQ(stores_.level.calls.back(), "Save");
  EXPECT_EQ(stores_.section.sections.size(), 10u);
  EXPECT_EQ(stores_.section.calls.back(), "Save");

  // Ids written as numbers and as numeric texts alike, in file order.
  std::set<int32_t> ids;
  for (const auto& [id, d] : stores_.task.added) ids.insert(id);
  EXPECT_EQ(*ids.begin(), 1001);
  EXPECT_EQ(*ids.rbegin(), 1200);
  EXPECT_EQ(ids.size(), 200u);
  // Task 1021 carries its experience as a numeric text: the default stays.
  EXPECT_EQ(stores_.task.added[20].first, 1021);
  EXPECT_EQ(stores_.task.added[20].second.exp, -1);
  EXPECT_EQ(stores_.task.added[0].second.exp, 5);
  // Task 1022 has "exprank" 5,,10.
  EXPECT_EQ(stores_.task.added[21].second.expRankList, (std::vector<std::u16string>{u"5", u"10"}));
  // Message 1006 starts at -1.
  EXPECT_EQ(stores_.msg.added[5].second.starttime, -1);

  // Each request is a bare GET of its file: no parameters, no cookie.
  const Json::Value log = Log();
  ASSERT_EQ(log.size(), 6u);
  const std::string base = "/zucexp/tolv/2.0/";
  const std::string files[] = {"ver.js",
                               "task-" + platform::Utf16ToUtf8(versions.task) + ".js",
                               "privilege-" + platform::Utf16ToUtf8(versions.privilege) + ".js",
                               "level.js",
                               "percent.js",
                               "message.js"};
  for (Json::ArrayIndex i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i]["http_method"].asString(), "GET");
    EXPECT_EQ(log[i]["path"].asString(), base + files[i]);
    EXPECT_EQ(log[i]["query"].asString(), "");
    EXPECT_EQ(log[i]["cookie"].asString(), "none");
    EXPECT_EQ(log[i]["status"].asInt(), 200);
  }
}

TEST_F(CatalogueFetch, SingleItems) {
  ASSERT_TRUE(nettest::OpenSession(service_.deploy_config()));
  const Outcome task = Fetch(kTaskGetOneCDNTask, 1005);
  EXPECT_TRUE(task.complete);
  EXPECT_EQ(task.type, kTaskGetOneCDNTask);
  ASSERT_EQ(stores_.task.added.size(), 1u);
  EXPECT_EQ(stores_.task.added[0].first, 1005);
  EXPECT_EQ(stores_.task.added[0].second.cnname, u"Task 1005");
  // A second fetch of a held id reports done and adds nothing; a start
  // without an argument fetches the same item again.
  EXPECT_TRUE(Fetch(kTaskGetOneCDNTask).complete);
  EXPECT_EQ(stores_.task.added.size(), 1u);

  // An item the catalogue lacks: the 404 page is not a JSON object.
  const Outcome missing = Fetch(kTaskGetOneCDNTask, 4242);
  EXPECT_FALSE(missing.complete);
  EXPECT_EQ(missing.kind, kTaskErrorService);
  EXPECT_EQ(missing.code, 336600);

  EXPECT_TRUE(Fetch(kTaskGetOneCDNPriv, 5001).complete);
  ASSERT_EQ(stores_.priv.added.size(), 1u);
  EXPECT_EQ(stores_.priv.added[0].first, 5001);

  std::vector<std::string> paths;
  for (const Json::Value& e : Log()) paths.push_back(e["path"].asString());
  const std::string base = "/zucexp/tolv/2.0/";
  EXPECT_EQ(paths,
            (std::vector<std::string>{base + "task.js_1005.js", base + "task.js_1005.js",
                                      base + "task.js_4242.js", base + "privilege.js_5001.js"}));
}

// A catalogue folder whose privilege file of id 999 exists: its reply is
// read without a report.
TEST(CatalogueFetchFolder, SinglePrivilegeBelow1000HasNoReport) {
  nettest::PrepareProcess();
  InstallMemberTasks();
  const std::string dir = vektest::TempRoot() + "/catalogue";
  std::filesystem::create_directories(dir + "/tolv");
  std::ofstream(dir + "/tolv/privileges.json") << R"([{"pid":999,"cnname":"low"}])";
  std::ofstream(dir + "/tolv/tasks.json") << R"([{"taskid":"1005","exp":5,"limitday":3}])";
  vektest::MemberServiceRunner service;
  ASSERT_TRUE(service.Start({"--user", nettest::MemberServiceUserArg(), "--catalogue", dir}));
  cattest::RecordingCatalogueStores stores;
  stores.Install();
  ASSERT_TRUE(nettest::OpenSession(service.deploy_config()));
  OutcomeRecorder recorder;
  IJXTask* priv = GetTaskMgr()->GetTask(u"tolv", kTaskGetOneCDNPriv);
  ASSERT_NE(priv, nullptr);
  priv->SetCallback(&recorder);
  priv->SetContext(nullptr);
  ASSERT_EQ(priv->Start(u"tolv", 999), kStartHandedOver);
  ASSERT_TRUE(vektest::WaitUntil([&] { return priv->IsRunning() == 0; }));
  // The network module reads replies one after the other on its thread, so
  // once another task's outcome is in, the first reply has been read. (A
  // second start of the same task would change the item id under it.)
  IJXTask* task = GetTaskMgr()->GetTask(u"tolv", kTaskGetOneCDNTask);
  ASSERT_NE(task, nullptr);
  task->SetCallback(&recorder);
  task->SetContext(nullptr);
  ASSERT_EQ(task->Start(u"tolv", 1005), kStartHandedOver);
  ASSERT_TRUE(recorder.WaitFor(1));
  const auto outcomes = recorder.outcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].complete);
  EXPECT_EQ(outcomes[0].type, kTaskGetOneCDNTask);
  EXPECT_TRUE(stores.priv.added.empty());
  ASSERT_EQ(stores.task.added.size(), 1u);
  EXPECT_EQ(stores.task.added[0].second.limitday, 1);
  const Json::Value log = nettest::Control(service.base_url(), "log")["entries"];
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["status"].asInt(), 200);
  nettest::CloseSession();
  service.Stop();
}

TEST_F(CatalogueFetch, ResetItemClearsTheTaskItemButNotThePrivilegeItem) {
  auto* task = static_cast<CCDNFetchTask*>(GetTaskMgr()->GetTask(u"tolv", kTaskGetOneCDNTask));
  auto* priv = static_cast<CCDNFetchTask*>(GetTaskMgr()->GetTask(u"tolv", kTaskGetOneCDNPriv));
  auto* list = static_cast<CCDNFetchTask*>(GetTaskMgr()->GetTask(u"tolv", kTaskGetCDNTaskList));
  ASSERT_TRUE(task && priv && list);
  EXPECT_EQ(task->item_id(), 0);
  task->set_item_id(1005);
  priv->set_item_id(5001);
  list->set_item_id(7);
  task->ResetItem();
  priv->ResetItem();
  list->ResetItem();
  EXPECT_EQ(task->item_id(), 0);
  EXPECT_EQ(priv->item_id(), 5001);
  EXPECT_EQ(list->item_id(), 0);
}

TEST_F(CatalogueFetch, DeadPrimaryHostIsRetriedOnTheSecondStaticHost) {
  const std::string alive = "127.0.0.1:" + std::to_string(service_.port());
  // Port 1 on loopback refuses the connection.
  ASSERT_TRUE(nettest::OpenSession(nettest::WriteDeploySettings("127.0.0.1:1", alive)));
  const Outcome levels = Fetch(kTaskGetCDNLevelList);
  EXPECT_TRUE(levels.complete) << levels.kind << " " << levels.code;
  EXPECT_EQ(stores_.level.added.size(), 60u);
  // The single-item fetch retries its own URL on the primary host.
  const Outcome item = Fetch(kTaskGetOneCDNTask, 1005);
  EXPECT_FALSE(item.complete);
  EXPECT_EQ(item.kind, kTaskErrorTransport);
  EXPECT_TRUE(stores_.task.added.empty());
  const Json::Value log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"].asString(), "/zucexp/tolv/2.0/level.js");
}

TEST_F(CatalogueFetch, NoSignedInUserSendsNothing) {
  ASSERT_TRUE(nettest::OpenSession(service_.deploy_config()));
  IJXTask* task = GetTaskMgr()->GetTask(u"pel", kTaskGetCDNVer);
  ASSERT_NE(task, nullptr);
  task->SetCallback(&recorder_);
  EXPECT_EQ(task->Start(u"pel", 0), kEInvalidArg);
  EXPECT_TRUE(Log().empty());
}

}  // namespace
}  // namespace tolvid
