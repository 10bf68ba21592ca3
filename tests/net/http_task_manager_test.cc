// Loading the network module: from the install folder only, after the module
// verification check, and again after an unload.
#include "net/http_task_manager_ex.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "net_test_env.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "test_env.h"

namespace tolvid {
namespace {

namespace fs = std::filesystem;

// Names `folder` as the install folder; must run before anything asks for it.
void UseInstallFolder(const std::string& folder) {
  // Each test calls this before it creates its manager, and a later call overwrites the same
  // registry value.
  platform::RegWriteString(platform::Hive::kLocalMachine, kAppPathsKey, kAppPathsValue,
                           platform::Utf8ToUtf16(folder));
}

// Follows one manager through two load cycles. Without a loaded module CreateRequest() gives null,
// while a repeated load or a repeated unload still reports 1. The first request is released before
// the unload, so no request outlives the module it came from.
TEST(CHttpTaskManagerEx, LoadsFromTheInstallFolderAndAgainAfterUnload) {
  UseInstallFolder(vektest::StageDir());
  CHttpTaskManagerEx manager;
  EXPECT_EQ(manager.CreateRequest(), nullptr);
  ASSERT_EQ(manager.LoadNetLibrary(), 1);
  EXPECT_EQ(manager.LoadNetLibrary(), 1);
  netul::IHttpRequest* request = manager.CreateRequest();
  // Asserted rather than expected, because the next lines dereference the pointer.
  ASSERT_NE(request, nullptr);
  EXPECT_NE(request->GetId(), 0u);
  request->Release();
  EXPECT_EQ(manager.UnloadNetLibrary(), 1);
  EXPECT_EQ(manager.CreateRequest(), nullptr);
  EXPECT_EQ(manager.UnloadNetLibrary(), 1);
  ASSERT_EQ(manager.LoadNetLibrary(), 1);
  request = manager.CreateRequest();
  ASSERT_NE(request, nullptr);
  request->Release();
}

// The folder exists but is empty, so the load fails for want of the module file. The failure is
// reported as 0 and leaves the manager without requests, just as before any load.
TEST(CHttpTaskManagerEx, MissingModuleFailsTheLoad) {
  std::string folder = vektest::TempRoot() + "/empty-install";
  fs::create_directories(folder);
  UseInstallFolder(folder);
  CHttpTaskManagerEx manager;
  EXPECT_EQ(manager.LoadNetLibrary(), 0);
  EXPECT_EQ(manager.CreateRequest(), nullptr);
}

// The file is a copy of the module that loads in the first test, so the refusal comes from the
// write access granted here and not from its contents.
TEST(CHttpTaskManagerEx, ModuleWritableByOthersIsRefused) {
  std::string folder = vektest::TempRoot() + "/open-install";
  fs::create_directories(folder);
  const std::string module = nettest::ModuleFileName("VekNetUL");
  std::string copy = folder + "/" + module;
  fs::copy_file(vektest::StageDir() + "/" + module, copy);
  ASSERT_TRUE(vektest::LetEveryoneWrite(copy));
  UseInstallFolder(folder);
  CHttpTaskManagerEx manager;
  EXPECT_EQ(manager.LoadNetLibrary(), 0);
  EXPECT_EQ(manager.CreateRequest(), nullptr);
}

// The other module is stored under the network module's file name, so the file is found and the
// load has to fail on what it contains.
TEST(CHttpTaskManagerEx, ModuleWithoutTheEntryPointsFailsTheLoad) {
  std::string folder = vektest::TempRoot() + "/wrong-install";
  fs::create_directories(folder);
  // A loadable shared object that is not the network module.
  fs::copy_file(vektest::StageDir() + "/" + nettest::ModuleFileName("VekExpData"),
                folder + "/" + nettest::ModuleFileName("VekNetUL"));
  UseInstallFolder(folder);
  CHttpTaskManagerEx manager;
  EXPECT_EQ(manager.LoadNetLibrary(), 0);
  EXPECT_EQ(manager.CreateRequest(), nullptr);
}

}  // namespace
}  // namespace tolvid
