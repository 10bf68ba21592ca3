// Another user's runtime folder is refused: no instance starts and no client
// window is made in it. (The runtime folder of Windows lies in the user's
// profile, whose access rules keep other users out; it has no owner check.)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "signin_fixture.h"
#include "support/install_paths.h"

namespace faulttest {
namespace {

namespace fs = std::filesystem;

intptr_t Quiet(VekHwnd, uint32_t, uintptr_t, intptr_t, void*) { return 0; }

TEST(RuntimeFolderOwnerTest, AnotherUsersFolderIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give a folder to another user (chown); not run";
  }
  const std::string folder = vektest::TempRoot() + "/other-user";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  const std::string saved = std::getenv("VEK_RUNTIME_DIR");
  setenv("VEK_RUNTIME_DIR", folder.c_str(), 1);
  platform::RegWriteString(platform::Hive::kLocalMachine, tolvid::kAppPathsKey,
                           tolvid::kAppPathsValue, platform::Utf8ToUtf16(vektest::StageDir()));

  tolvid::IVekExpLogin* login = CreateExpLogin();
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->Start(kKey, 0), 0);
  // Nor can a client make its window there.
  EXPECT_EQ(VekCreateWindow(u"JxVekExpClient", u"JxVekExpClient_tolv", Quiet, nullptr), 0u);
  login->Stop(kKey);
  setenv("VEK_RUNTIME_DIR", saved.c_str(), 1);
  // Nothing of ours went into it.
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace faulttest
