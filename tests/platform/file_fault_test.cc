// Writes that the system refuses (a full disk, a read-only file system),
// injected through the platform's file-write fault hook: every writer
// reports the failure, sets errno, and leaves the file as it was.
#include "platform/file_fault.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/append_file.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "test_env.h"

namespace {

using platform::Hive;

// What the hook refuses: writes of paths that hold g_fault_part.
std::string g_fault_part;
// Returned for a matching path only; clearing g_fault_part alone lifts the fault, whatever value
// is left here.
int g_fault_errno = 0;

// The hook's answer is an errno value to fail with, or 0 to let the write go ahead. The match is a
// plain substring of the path, and since strstr finds an empty string in every path, the empty
// part is tested first.
int Fault(const char* path) {
  return !g_fault_part.empty() && std::strstr(path, g_fault_part.c_str()) != nullptr ? g_fault_errno
                                                                                     : 0;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lists one level only. A set makes two listings comparable whatever order the directory returns.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The parameter is the errno that refused writes must report. Each test prepares its files with
// the hook passing everything, calls Refuse(), and then checks results, contents and folder
// listing.
class FileWriteFaultTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The error number and the test's own position make the folder unique, so the runs for two
    // errors never see each other's files.
    folder_ = vektest::TempRoot() + "/faults-" + std::to_string(GetParam()) + "-" +
              std::to_string(info->line());
    std::filesystem::create_directories(folder_);
    // Gives each run an empty registry of its own; it must be set before the test's first registry
    // call.
    setenv("VEK_REGISTRY_DIR", (folder_ + "/registry").c_str(), 1);
    platform::SetFileWriteFaultForTesting(&Fault);
  }
  void TearDown() override {
    // The hook and its path part are global and would otherwise refuse writes in later tests.
    platform::SetFileWriteFaultForTesting(nullptr);
    g_fault_part.clear();
  }
  void Refuse(const std::string& part) {
    g_fault_part = part;
    g_fault_errno = GetParam();
  }
  std::u16string Wide(const std::string& name) const {
    return platform::Utf8ToUtf16(folder_ + "/" + name);
  }

  std::string folder_;
};

TEST_P(FileWriteFaultTest, IniWritesFailAndKeepTheFile) {
  const std::string original = "[a]\r\nk=1\r\n";
  std::ofstream(folder_ + "/old.ini", std::ios::binary) << original;
  // Taken after the setup and before the fault, so a stray temporary file or a newly created
  // new.ini would show as a difference.
  const std::set<std::string> before = Entries(folder_);
  Refuse(".ini");
  // Cleared so that a value left by an earlier call cannot pass for the reported error.
  errno = 0;
  EXPECT_FALSE(platform::WritePrivateProfileString(u"a", u"k", u"2", Wide("old.ini")));
  EXPECT_EQ(errno, GetParam());
  // This write would add a section, while the one above would replace a value; neither may touch
  // the file.
  EXPECT_FALSE(platform::WritePrivateProfileString(u"b", u"new", u"2", Wide("old.ini")));
  EXPECT_EQ(Bytes(folder_ + "/old.ini"), original);
  EXPECT_EQ(platform::GetPrivateProfileString(u"a", u"k", u"", 16, Wide("old.ini")), u"1");
  // A file that was missing stays missing; no temporary file is left.
  EXPECT_FALSE(platform::WritePrivateProfileString(u"a", u"k", u"2", Wide("new.ini")));
  EXPECT_EQ(Entries(folder_), before);

  // Only the refused paths fail, and writes work again once the fault goes.
  EXPECT_TRUE(platform::WritePrivateProfileString(u"a", u"k", u"2", Wide("other.txt")));
  g_fault_part.clear();
  EXPECT_TRUE(platform::WritePrivateProfileString(u"a", u"k", u"2", Wide("old.ini")));
  EXPECT_EQ(Bytes(folder_ + "/old.ini"), "[a]\r\nk=2\r\n");
}

TEST_P(FileWriteFaultTest, RegistryWritesFailAndKeepTheHive) {
  ASSERT_TRUE(platform::RegWriteString(Hive::kCurrentUser, u"Software\\Vektolv\\tolvid",
                                       u"tolv.CacheValid", u"1"));
  ASSERT_TRUE(platform::RegWriteDword(Hive::kCurrentUser, u"SOFTWARE\\VekTolv", u"autoLogin", 1));
  // Asks the platform for the path, so the test compares the very file that the writes go to.
  const std::string hive = platform::Utf16ToUtf8(platform::RegistryHiveFile(Hive::kCurrentUser));
  const std::string original = Bytes(hive);
  const std::set<std::string> before = Entries(folder_ + "/registry");
  Refuse("/registry/");
  errno = 0;
  EXPECT_FALSE(platform::RegWriteString(Hive::kCurrentUser, u"Software\\Vektolv\\tolvid",
                                        u"tolv.CacheValid", u"0"));
  EXPECT_EQ(errno, GetParam());
  EXPECT_FALSE(platform::RegWriteDword(Hive::kCurrentUser, u"SOFTWARE\\VekTolv", u"autoLogin", 0));
  EXPECT_FALSE(platform::RegDeleteValue(Hive::kCurrentUser, u"SOFTWARE\\VekTolv", u"autoLogin"));
  // No machine hive exists yet, so a refused first write must not leave even an empty one.
  EXPECT_FALSE(platform::RegWriteString(Hive::kLocalMachine, u"Software\\x", u"Path", u"/opt"));
  EXPECT_EQ(Bytes(hive), original);
  EXPECT_EQ(Entries(folder_ + "/registry"), before);  // no machine hive, no temporary file
  // Reads are not refused: the old values must still come back while the fault is on.
  std::u16string text;
  EXPECT_TRUE(platform::RegReadString(Hive::kCurrentUser, u"Software\\Vektolv\\tolvid",
                                      u"tolv.CacheValid", &text));
  EXPECT_EQ(text, u"1");
  uint32_t value = 0;
  EXPECT_TRUE(
      platform::RegReadDword(Hive::kCurrentUser, u"SOFTWARE\\VekTolv", u"autoLogin", &value));
  EXPECT_EQ(value, 1u);
}

TEST_P(FileWriteFaultTest, WholeFileCopyAndAppendWritesFailAndKeepTheFile) {
  std::ofstream(folder_ + "/a.log", std::ios::binary) << "line 1\r\n";
  std::ofstream(folder_ + "/a.wtx", std::ios::binary) << "older\r\n";
  // Opened before the fault starts, so it is the write through an open handle that gets refused,
  // not the opening.
  auto log = platform::AppendFile::Open(Wide("a.log"));
  ASSERT_NE(log, nullptr);
  const std::set<std::string> before = Entries(folder_);
  // Matches a.log and a.wtx alike, so the copy is refused by its target's path too.
  Refuse("/a.");
  errno = 0;
  EXPECT_FALSE(log->Append("line 2\r\n"));
  EXPECT_EQ(errno, GetParam());
  EXPECT_FALSE(platform::WriteWholeFile(Wide("a.log"), "replaced"));
  EXPECT_FALSE(platform::CopyFileReplacing(Wide("a.log"), Wide("a.wtx")));
  EXPECT_EQ(Bytes(folder_ + "/a.log"), "line 1\r\n");
  EXPECT_EQ(Bytes(folder_ + "/a.wtx"), "older\r\n");
  EXPECT_EQ(Entries(folder_), before);

  g_fault_part.clear();
  EXPECT_TRUE(log->Append("line 2\r\n"));
  EXPECT_TRUE(platform::CopyFileReplacing(Wide("a.log"), Wide("a.wtx")));
  EXPECT_EQ(Bytes(folder_ + "/a.wtx"), "line 1\r\nline 2\r\n");
}

INSTANTIATE_TEST_SUITE_P(NoSpaceAndReadOnly, FileWriteFaultTest, ::testing::Values(ENOSPC, EROFS),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == ENOSPC ? "NoSpace" : "ReadOnly");
                         });

}  // namespace
