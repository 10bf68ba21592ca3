// The property store tests that need POSIX: a data file replaced or a
// folder removed while the store has them open, fork(), the data folder
// moved through $XDG_DATA_HOME, and file modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "platform/text.h"
#include "share_data_fixture.h"
#include "support/log_utility.h"
#include "support/share_data.h"
#include "test_env.h"

namespace sharedatatest {

// A fault's signal ends the process by default.
void LetFaultsEndTheProcess() {}

namespace {

TEST_F(ShareDataTest, DamagedStoreIsRecreatedEmptyAndLogged) {
  ASSERT_TRUE(tolvid::SetIntProperty(u"dm", u"value", 1));
  // Another file takes the data file's place: random bytes, not an LMDB file.
  const std::string garbage = StoreFolder() + "/garbage";
  {
    std::mt19937 random(7);
    std::ofstream out(garbage, std::ios::binary);
    for (int i = 0; i < 65536; ++i) out.put(static_cast<char>(random()));
  }
  ASSERT_EQ(0, std::rename(garbage.c_str(), (StoreFolder() + "/data.mdb").c_str()));

  auto child = StartChild();  // opens the damaged files: recreates them
  EXPECT_EQ("absent", child->Ask("get-int dm.value"));
  EXPECT_EQ("ok", child->Ask("set-int dm.fresh 5"));
  EXPECT_NE(std::string::npos, ReadLog().find("property store damaged"));

  // This process notices its file was replaced (checked at the commit of each
  // batch, and once a second otherwise) and moves to the new store.
  {
    tolvid::CSharePropertyBatch batch;
    ASSERT_TRUE(tolvid::SetIntProperty(u"dm", u"parent", 6));
  }
  EXPECT_EQ(5, tolvid::GetIntPropertyOr0(u"dm", u"fresh"));
  EXPECT_TRUE(Absent(u"dm", u"value"));
  EXPECT_EQ("6", child->Ask("get-int dm.parent"));
}

TEST_F(ShareDataTest, StoreWhoseFolderVanishedIsRecreated) {
  ASSERT_TRUE(tolvid::SetIntProperty(u"vf", u"a", 1));
  fs::remove_all(StoreFolder());
  {
    tolvid::CSharePropertyBatch batch;  // its commit checks the files
    ASSERT_TRUE(tolvid::SetIntProperty(u"vf", u"b", 2));
  }
  EXPECT_TRUE(fs::exists(StoreFolder() + "/data.mdb"));
  EXPECT_TRUE(Absent(u"vf", u"a"));
  EXPECT_EQ(2, tolvid::GetIntPropertyOr0(u"vf", u"b"));
  auto child = StartChild();
  EXPECT_EQ("2", child->Ask("get-int vf.b"));
  EXPECT_NE(std::string::npos, ReadLog().find("property store files vanished"));

  // Single writes find out too, within the once-a-second check.
  child.reset();
  fs::remove_all(StoreFolder());
  EXPECT_TRUE(vektest::WaitUntil([] {
    tolvid::SetIntProperty(u"vf", u"c", 3);
    return tolvid::GetIntPropertyOr0(u"vf", u"c") == 3 && fs::exists(StoreFolder() + "/data.mdb");
  }));
}

TEST_F(ShareDataTest, ForkedChildOpensItsOwnEnvironment) {
  ASSERT_TRUE(tolvid::SetIntProperty(u"fk", u"parent", 1));
  tolvid::BeginPropertyUpdate();  // a batch open in the parent is not the child's
  tolvid::SetIntProperty(u"fk", u"pending", 9);
  int reads_done[2];
  ASSERT_EQ(0, pipe(reads_done));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int failed = 0;
    if (tolvid::GetIntPropertyOr0(u"fk", u"parent") != 1) failed |= 1;
    if (tolvid::GetIntPropertyOr0(u"fk", u"pending") != 0) failed |= 2;
    if (write(reads_done[1], "r", 1) != 1) failed |= 16;
    // The parent's open batch holds no lock: this write goes through at once.
    if (!tolvid::SetIntProperty(u"fk", u"child", 2)) failed |= 4;
    if (tolvid::GetIntPropertyOr0(u"fk", u"child") != 2) failed |= 8;
    _exit(failed);
  }
  char byte = 0;
  EXPECT_EQ(1, read(reads_done[0], &byte, 1));
  close(reads_done[0]);
  close(reads_done[1]);
  tolvid::EndPropertyUpdate();
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(2, tolvid::GetIntPropertyOr0(u"fk", u"child"));
  EXPECT_EQ(9, tolvid::GetIntPropertyOr0(u"fk", u"pending"));
  ASSERT_TRUE(tolvid::SetIntProperty(u"fk", u"parent", 3));
  EXPECT_EQ(3, tolvid::GetIntPropertyOr0(u"fk", u"parent"));
}

// The store's lines go through the library's one log writer: that writer
// fixed its file when it wrote its first line, so a module writing through a
// log of its own would now pick the other data folder.
TEST_F(ShareDataTest, ModuleLinesGoThroughTheLibrarysOneLog) {
  tolvid::WriteLog(tolvid::_NCRsLogUtility::GetInstance(), "library line");
  const std::string moved = vektest::TempRoot() + "/data-moved";
  fs::create_directories(moved + "/Vektolv/TolvId");
  const std::string saved = getenv("XDG_DATA_HOME") != nullptr ? getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", moved.c_str(), 1);
  fs::remove_all(StoreFolder());
  {
    tolvid::CSharePropertyBatch batch;  // its commit finds the files gone
    tolvid::SetIntProperty(u"lg", u"a", 1);
  }
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
  EXPECT_FALSE(fs::exists(moved + "/Vektolv/TolvId/explogin.log"));

  const std::regex line(
      R"(\[\d{4,}\]\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}: \[\d{4,}\]\[ERR\]\[VekExpData\] )"
      R"(property store files vanished, recreated empty\r)");
  std::istringstream log(ReadLog());
  int found = 0;
  for (std::string text; std::getline(log, text);) {
    if (std::regex_match(text, line)) ++found;
  }
  EXPECT_EQ(1, found) << ReadLog();
}

}  // namespace
}  // namespace sharedatatest
