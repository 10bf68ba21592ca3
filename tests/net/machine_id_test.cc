// A common object that answers with an empty machine id: the id is empty,
// not "nomid", and requests carry no "mid" parameter. Its own program, since
// the machine id is found once per process.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "canned_http_server.h"
#include "core/status.h"
#include "net/jx_task_mgr.h"
#include "net_test_env.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "support/machine_id.h"
#include "test_env.h"

namespace tolvid {
namespace {

namespace fs = std::filesystem;

// An install folder with the real base and network modules and the common
// module that has no id.
std::string LayOutInstallFolder() {
  const std::string folder = vektest::TempRoot() + "/install-without-id";
  fs::create_directories(folder);
  for (const char* name : {"Vekbase", "Vekutil", "VekNetUL"}) {
    const std::string module = nettest::ModuleFileName(name);
    fs::copy_file(vektest::StageDir() + "/" + module, folder + "/" + module);
  }
  fs::copy_file(VEK_EMPTY_ID_COMMON, folder + "/" + nettest::ModuleFileName("VekCommon"));
  return folder;
}

TEST(MachineId, EmptyAnswerOfTheCommonObjectLeavesMidOut) {
  nettest::PrepareProcess();
  platform::RegWriteString(platform::Hive::kLocalMachine, kAppPathsKey, kAppPathsValue,
                           platform::Utf8ToUtf16(LayOutInstallFolder()));
  ASSERT_NE(GetCommonInstance(), nullptr);
  EXPECT_EQ(GetMachineId(), u"");

  nettest::CannedHttpServer server;
  ASSERT_TRUE(server.Start([](const nettest::CannedRequest&) {
    nettest::CannedReply reply;
    reply.body = "{\"errno\":0,\"guid\":\"{guid}\",\"data\":{\"exp\":1}}";
    return reply;
  }));
  ASSERT_TRUE(
      nettest::OpenSession(nettest::WriteDeploySettings(server.host_port(), server.host_port())));
  nettest::OutcomeRecorder recorder;
  IJXTask* task = GetTaskMgr()->GetTask(u"tolv", kTaskGetUserExp);
  ASSERT_NE(task, nullptr);
  task->SetCallback(&recorder);
  task->SetContext(nullptr);
  ASSERT_EQ(task->Start(u"tolv", 0), kStartHandedOver);
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_TRUE(recorder.outcomes().at(0).complete);
  nettest::CloseSession();
  server.Stop();
  std::vector<nettest::CannedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].target.find("&ver="), std::string::npos) << requests[0].target;
  EXPECT_EQ(requests[0].target.find("mid="), std::string::npos) << requests[0].target;
}

}  // namespace
}  // namespace tolvid
