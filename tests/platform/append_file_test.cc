/*
 * Checks appending to a log that several handles and processes share while others rotate it. The
 * first test walks two handles through rotation by copy and remove and then by rename, comparing
 * file contents and each handle's view of its path after every step, so its steps depend on their
 * order. The second forks writers that append to one file and judges the result by its size.
 */
#include "platform/append_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/folders.h"
#include "platform/text.h"
#include "test_env.h"

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AppendFile, WritesGoToTheEndAndARotationIsNoticed) {
  const std::string folder = vektest::TempRoot() + "/append";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/explogin.log";
  const std::u16string wide = platform::Utf8ToUtf16(path);
  auto mine = platform::AppendFile::Open(wide);
  ASSERT_NE(mine, nullptr);
  auto other = platform::AppendFile::Open(wide);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(mine->Append("one\r\n"));
  ASSERT_TRUE(other->Append("two\r\n"));  // after "one", not over it
  ASSERT_TRUE(mine->Append("three\r\n"));
  EXPECT_EQ(Bytes(path), "one\r\ntwo\r\nthree\r\n");
  // 5 + 5 + 7 bytes: the size includes what the other handle wrote.
  EXPECT_EQ(mine->Size(), 17);
  EXPECT_TRUE(mine->IsAtPath());

  // Another writer rotates: copy, remove, a new file under the name.
  ASSERT_TRUE(platform::CopyFileReplacing(wide, platform::Utf8ToUtf16(folder + "/explogin.wtx")));
  EXPECT_EQ(Bytes(folder + "/explogin.wtx"), "one\r\ntwo\r\nthree\r\n");
  ASSERT_TRUE(platform::RemoveFile(wide));
  EXPECT_FALSE(platform::RemoveFile(wide));
  EXPECT_FALSE(mine->IsAtPath());
  auto fresh = platform::AppendFile::Open(wide);
  ASSERT_NE(fresh, nullptr);
  // The name exists again but belongs to a new file, so testing for existence alone would wrongly
  // answer true here.
  EXPECT_FALSE(mine->IsAtPath());
  EXPECT_TRUE(fresh->IsAtPath());
  EXPECT_EQ(fresh->Size(), 0);

  // Or renames it over the older rotated file: one step, and the writer that
  // holds it open writes on under the new name.
  ASSERT_TRUE(fresh->Append("four\r\n"));
  ASSERT_TRUE(platform::RenameFileReplacing(wide, platform::Utf8ToUtf16(folder + "/explogin.wtx")));
  EXPECT_FALSE(fresh->IsAtPath());
  ASSERT_TRUE(fresh->Append("five\r\n"));
  EXPECT_EQ(Bytes(folder + "/explogin.wtx"), "four\r\nfive\r\n");
  // The rename above moved the source away, so nothing is left under the old name.
  EXPECT_FALSE(platform::RenameFileReplacing(wide, platform::Utf8ToUtf16(folder + "/x")));

  // Not a regular file, or no folder: refused without waiting.
  ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
  EXPECT_EQ(platform::AppendFile::Open(platform::Utf8ToUtf16(folder + "/fifo")), nullptr);
  EXPECT_EQ(platform::AppendFile::Open(platform::Utf8ToUtf16(folder + "/missing/x.log")), nullptr);
  EXPECT_EQ(platform::AppendFile::Open(u""), nullptr);
  EXPECT_FALSE(platform::CopyFileReplacing(platform::Utf8ToUtf16(folder + "/fifo"),
                                           platform::Utf8ToUtf16(folder + "/copy")));
  EXPECT_FALSE(std::filesystem::exists(folder + "/copy"));
}

TEST(AppendFile, LinesOfSeveralProcessesNeverOverwriteEachOther) {
  const std::string path = vektest::TempRoot() + "/shared.log";
  const std::u16string wide = platform::Utf8ToUtf16(path);
  constexpr int kWriters = 4;
  constexpr int kLines = 500;
  const std::string line(100, 'x');
  pid_t pids[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    pids[w] = fork();
    if (pids[w] == 0) {
      // Opened after the fork, so each writer has a file offset of its own and cannot rely on a
      // shared one to land at the end.
      auto file = platform::AppendFile::Open(wide);
      bool ok = file != nullptr;
      for (int i = 0; ok && i < kLines; ++i) ok = file->Append(line + "\r\n");
      // _exit keeps the child from returning into the test framework and running the rest of the
      // tests a second time.
      _exit(ok ? 0 : 1);
    }
    ASSERT_GT(pids[w], 0);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 4 * 500 * 102 = 204,000 bytes; a line written over another would leave the file shorter.
  EXPECT_EQ(std::filesystem::file_size(path), size_t{kWriters} * kLines * (line.size() + 2));
}

}  // namespace
