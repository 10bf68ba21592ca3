/*
 * Verifies where the private runtime folder is placed, when it is refused, and that windows still
 * work when its path is long. Each test redirects two environment variables to a folder of its
 * own, and the fixture restores them afterwards. The refusal test also tries windows and named
 * objects, because these live in that folder and must fail along with it.
 */
#include "platform/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/named_objects.h"
#include "test_env.h"
#include "tolvid/platform.h"

namespace {

namespace fs = std::filesystem;

// Answers 0 to each message; the refusal test needs a handler to pass, not a reply from it.
intptr_t Quiet(VekHwnd, uint32_t, uintptr_t, intptr_t, void*) { return 0; }

// Points the runtime folder settings elsewhere for one test and restores
// them afterwards.
class RuntimeDirTest : public ::testing::Test {
 protected:
  // Keeps copies of the text, because the pointers from getenv may stop being valid once a test
  // changes the variables.
  void SetUp() override {
    saved_vek_ = std::getenv("VEK_RUNTIME_DIR");
    saved_xdg_ = std::getenv("XDG_RUNTIME_DIR");
    base_ =
        vektest::TempRoot() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(base_);
  }
  void TearDown() override {
    setenv("VEK_RUNTIME_DIR", saved_vek_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", saved_xdg_.c_str(), 1);
  }
  std::string base_;
  std::string saved_vek_;
  std::string saved_xdg_;
};

// Uses lstat so that a symbolic link is judged itself and not its target. A failed call gives 0,
// which cannot pass for the expected 0700.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(RuntimeDirTest, MadePrivateWhereTheSettingsSay) {
  std::string got;
  // Explicit folder, parents made as needed.
  setenv("VEK_RUNTIME_DIR", (base_ + "/made/here/").c_str(), 1);
  ASSERT_TRUE(platform::RuntimeDir(&got));
  // The trailing slash of the setting is not part of the result.
  EXPECT_EQ(got, base_ + "/made/here");
  EXPECT_EQ(ModeOf(got), 0700u);
  EXPECT_EQ(ModeOf(base_ + "/made"), 0700u);

  // Without it, a folder of its own inside the session's runtime folder.
  unsetenv("VEK_RUNTIME_DIR");
  setenv("XDG_RUNTIME_DIR", (base_ + "/xdg").c_str(), 1);
  fs::create_directories(base_ + "/xdg");
  ASSERT_TRUE(platform::RuntimeDir(&got));
  EXPECT_EQ(got, base_ + "/xdg/vektolv");
  EXPECT_EQ(ModeOf(got), 0700u);

  // Made again after it vanished, with its subfolders.
  ASSERT_TRUE(platform::RuntimeSubdir("objects", &got));
  EXPECT_EQ(got, base_ + "/xdg/vektolv/objects");
  fs::remove_all(base_ + "/xdg/vektolv");
  // An earlier success must not be remembered as proof that the folders exist; both levels are
  // made again.
  ASSERT_TRUE(platform::RuntimeSubdir("objects", &got));
  EXPECT_EQ(ModeOf(got), 0700u);
  EXPECT_FALSE(platform::RuntimeSubdir("", &got));
}

TEST_F(RuntimeDirTest, RefusedWhenOthersCouldReachIt) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
  } cases[] = {
      {"group may enter",
       [](const std::string& p) {
         // The umask can strip bits from mkdir's mode: with 077, 0750 would become 0700 and the
         // case would test nothing. The chmod sets the exact bits.
         mkdir(p.c_str(), 0750);
         chmod(p.c_str(), 0750);
       }},
      {"anyone may read",
       [](const std::string& p) {
         mkdir(p.c_str(), 0704);
         chmod(p.c_str(), 0704);
       }},
      {"another owner",
       [](const std::string& p) {
         mkdir(p.c_str(), 0700);
         // Only root can give a folder away, so other users get a link to a folder owned by root.
         if (geteuid() == 0) {
           ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
         } else {
           fs::remove(p);
           fs::create_directory_symlink("/root", p);  // root's: owner differs
         }
       }},
      {"symbolic link",
       [](const std::string& p) {
         // The target is private and has the right owner, so only the link itself can be the
         // reason for refusal.
         mkdir((p + "-target").c_str(), 0700);
         fs::create_directory_symlink(p + "-target", p);
       }},
      {"not a folder", [](const std::string& p) { close(creat(p.c_str(), 0600)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = base_ + "/" + c.name;
    c.make(path);
    setenv("VEK_RUNTIME_DIR", path.c_str(), 1);
    std::string got = "unchanged";
    EXPECT_FALSE(platform::RuntimeDir(&got));
    // A refusal must leave the caller's string untouched.
    EXPECT_EQ(got, "unchanged");
    // Nothing that lives in the folder can be made there: a clear failure.
    EXPECT_EQ(VekCreateWindow(u"VekRefusedDir", u"", Quiet, nullptr), 0u);
    EXPECT_EQ(platform::NamedEvent::Create(u"event"), nullptr);
    EXPECT_EQ(platform::NamedMutex::Open(u"mutex"), nullptr);
    EXPECT_EQ(platform::FileMapping::Create(u"mapping", 4096), nullptr);
    EXPECT_EQ(VekFindWindow(u"VekRefusedDir", nullptr), 0u);
  }
}

TEST_F(RuntimeDirTest, FolderPathLongerThanASocketAddressStillCarriesMessages) {
  // A Unix socket address on Linux holds 108 bytes of path; 100 letters plus the base folder
  // exceed that.
  std::string deep = base_ + "/" + std::string(100, 'd');
  setenv("VEK_RUNTIME_DIR", deep.c_str(), 1);
  std::atomic<VekHwnd> hwnd{0};
  std::atomic<bool> stop{false};
  // Returns the size it received, so a reply of 3 proves that the data reached the handler.
  auto answer = [](VekHwnd, uint32_t msg, uintptr_t, intptr_t lparam, void*) -> intptr_t {
    return msg == VEK_WM_COPYDATA ? reinterpret_cast<const VekCopyData*>(lparam)->size : 0;
  };
  // One thread creates, pumps and destroys the window while the test thread sends to it. A failed
  // creation sets stop, which also ends the wait below.
  std::thread owner([&] {
    hwnd = VekCreateWindow(u"VekDeepClass", u"", answer, nullptr);
    if (hwnd == 0) stop = true;
    while (!stop) VekPumpMessages(20);
    VekDestroyWindow(hwnd);
  });
  while (hwnd == 0 && !stop) std::this_thread::yield();
  ASSERT_NE(hwnd.load(), 0u);
  EXPECT_EQ(VekFindWindow(u"VekDeepClass", nullptr), hwnd.load());
  char bytes[3] = {};
  intptr_t reply = 0;
  EXPECT_EQ(VekSendCopyData(hwnd, 0, 1, bytes, 3, 5000, &reply), 1);  // over the socket
  EXPECT_EQ(reply, 3);
  // Must come before the join, or the pump loop would not end.
  stop = true;
  owner.join();
}

}  // namespace
