// The error log: line format and limits, rotation at the size limit, logging
// off without the log folder, lines of several threads kept whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "support/log_utility.h"
#include "support/module_log.h"
#include "test_env.h"
#include "test_programs.h"

namespace fs = std::filesystem;
using supporttest::ReadText;

namespace {

// Points the application-data folder at `data_home` and returns the log
// folder below it (not created).
std::string UseDataHome(const std::string& data_home) {
  fs::create_directories(data_home);
  supporttest::SetDataHome(data_home);
  return data_home + "/Vektolv/TolvId";
}

void Write(tolvid::_NCRsModuleLog& log, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void Write(tolvid::_NCRsModuleLog& log, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log.WriteV(format, args);
  va_end(args);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

}  // namespace

TEST(LogLineTest, FormatsStampTagAndMessage) {
  platform::LocalTime time;
  time.year = 2024;
  time.month = 4;
  time.day = 3;
  time.hour = 9;
  time.minute = 5;
  time.second = 7;
  time.millisecond = 42;
  EXPECT_EQ(tolvid::FormatLogLine(812, time, 4060, u"ERR", u"task count>400"),
            u"[0812]2024-04-03 09:05:07:042: [4060][ERR]task count>400\r\n");
  // Identifiers longer than four digits are written whole.
  EXPECT_EQ(tolvid::FormatLogLine(1234567, time, 7, u"ERR", u"x"),
            u"[1234567]2024-04-03 09:05:07:042: [0007][ERR]x\r\n");
}

TEST(LogLineTest, CutsMessageLineAndBytesAndKeepsCrLf) {
  platform::LocalTime time{2024, 4, 3, 9, 5, 7, 42, 3};
  const std::u16string header = u"[0812]2024-04-03 09:05:07:042: [4060][ERR]";
  // A 2000-unit message is cut to 983 units, and the line to 1018 units with
  // its CR LF kept.
  std::u16string line = tolvid::FormatLogLine(812, time, 4060, u"ERR", std::u16string(2000, u'm'));
  ASSERT_EQ(line.size(), tolvid::kLogLineMax);
  EXPECT_EQ(line, header + std::u16string(tolvid::kLogLineMax - header.size() - 2, u'm') + u"\r\n");

  // A surrogate pair is never split by the cut (a four-letter tag puts the
  // cut just after a high surrogate).
  std::u16string pairs;
  for (int i = 0; i < 600; ++i) pairs += u"\U0001F600";
  line = tolvid::FormatLogLine(812, time, 4060, u"ERRX", pairs);
  const std::u16string header4 = u"[0812]2024-04-03 09:05:07:042: [4060][ERRX]";
  EXPECT_EQ(line, header4 + pairs.substr(0, 972) + u"\r\n");

  // Multi-byte text: at most 1023 bytes, cut before a character, CR LF kept.
  const std::string bytes = tolvid::LogLineBytes(std::u16string(900, u'\u00e9') + u"\r\n");
  ASSERT_LE(bytes.size(), tolvid::kLogBytesMax);
  EXPECT_EQ(bytes.size(), 1022u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  EXPECT_EQ(platform::AnsiToWide(bytes.substr(0, bytes.size() - 2)),
            std::u16string(510, u'\u00e9'));
}

// The library's own log utility keeps its file open until the process ends,
// so it writes to the process's data folder as set up, which on Windows is
// the user's and shared with other programs: only this process's lines count.
TEST(ModuleLogTest, WriteLogStampsProcessAndThread) {
  const std::string folder = supporttest::DataHome() + "/Vektolv/TolvId";
  fs::create_directories(folder);
  tolvid::WriteLog(tolvid::_NCRsLogUtility::GetInstance(), "serialize error [%s] %d", "VekDataTv1",
                   7);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "[%04u]", static_cast<unsigned>(platform::CurrentProcessId()));
  std::vector<std::string> lines;
  for (const std::string& line : Lines(ReadText(folder + "/explogin.log"))) {
    if (line.starts_with(stamp)) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(lines[0], m,
                       std::regex(R"(\[(\d{4,})\]\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}: )"
                                  R"(\[(\d{4,})\]\[ERR\]serialize error \[VekDataTv1\] 7)")))
      << lines[0];
  EXPECT_EQ(std::stoul(m[1]), platform::CurrentProcessId());
  EXPECT_EQ(std::stoul(m[2]), platform::CurrentThreadId());
  // The same module log is handed out again while none is busy.
  tolvid::_NCRsLogUtility* utility = tolvid::_NCRsLogUtility::GetInstance();
  EXPECT_EQ(tolvid::GetModuleLog(utility), tolvid::GetModuleLog(utility));
  EXPECT_EQ(tolvid::GetModuleLog(utility)->size_limit(), 1048576);
  EXPECT_EQ(tolvid::GetModuleLog(utility)->level(), 3);
  tolvid::WriteLog(nullptr, "ignored %d", 1);
}

// Rotation, with an application-data path that holds a dot: the file names
// still come out as explogin.log and explogin.wtx.
TEST(ModuleLogTest, RotatesOnlyOncePastTheLimit) {
  const std::string folder = UseDataHome(vektest::TempRoot() + "/user.profile/data");
  fs::create_directories(folder);
  const std::string log_path = folder + "/explogin.log";
  const std::string old_contents(1048576, 'o');
  supporttest::WriteText(log_path, old_contents);

  tolvid::_NCRsModuleLog log(3, 1048576);
  EXPECT_EQ(platform::WideToAnsi(log.file_path()), supporttest::SystemPath(log_path));
  Write(log, "first");  // exactly the limit: appended, not rotated
  EXPECT_FALSE(fs::exists(folder + "/explogin.wtx"));
  const std::string grown = ReadText(log_path);
  ASSERT_GT(grown.size(), old_contents.size());
  EXPECT_EQ(grown.substr(0, old_contents.size()), old_contents);

  Write(log, "second");  // past the limit: rotated first
  EXPECT_EQ(ReadText(folder + "/explogin.wtx"), grown);
  const std::vector<std::string> lines = Lines(ReadText(log_path));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("[ERR]second")) << lines[0];

  Write(log, "third");  // a small file again: no rotation
  EXPECT_EQ(Lines(ReadText(log_path)).size(), 2u);
  EXPECT_EQ(ReadText(folder + "/explogin.wtx"), grown);
}

// Two writers of one log (the library and a sibling module, or two
// processes): a rotation by one must not send the other's later lines into
// the removed file.
TEST(ModuleLogTest, RotationByAnotherWriterLosesNoLines) {
  const std::string folder = UseDataHome(vektest::TempRoot() + "/two-writers");
  fs::create_directories(folder);
  // Lines are about 60 bytes: one rotation, and room for three lines after it.
  tolvid::_NCRsModuleLog rotating(3, 200);
  tolvid::_NCRsModuleLog other(3, 200);
  const std::string pad(200, 'p');
  Write(other, "other before");
  Write(rotating, "%s", pad.c_str());  // the file is now over the limit
  Write(rotating, "rotating rotates");
  Write(other, "other after");
  Write(other, "other last");
  EXPECT_EQ(Lines(ReadText(folder + "/explogin.wtx")).size(), 2u);
  const std::string all = ReadText(folder + "/explogin.wtx") + ReadText(folder + "/explogin.log");
  for (const std::string& line : {std::string("other before"), pad, std::string("rotating rotates"),
                                  std::string("other after"), std::string("other last")}) {
    EXPECT_NE(all.find("[ERR]" + line + "\r\n"), std::string::npos) << line;
  }
}

TEST(ModuleLogTest, OffWithoutTheFolderEvenAfterItAppears) {
  const std::string data_home = vektest::TempRoot() + "/nofolder";
  const std::string folder = UseDataHome(data_home);
  tolvid::_NCRsModuleLog log(3, 1048576);
  EXPECT_TRUE(log.file_path().empty());
  Write(log, "dropped");
  EXPECT_FALSE(fs::exists(data_home + "/Vektolv"));

  // The path was fixed at creation: a folder made later is not used.
  fs::create_directories(folder);
  Write(log, "dropped too");
  EXPECT_TRUE(fs::is_empty(folder));

  // Level 0 writes nothing even with the folder there.
  tolvid::_NCRsModuleLog silent(0, 1048576);
  Write(silent, "dropped");
  EXPECT_TRUE(fs::is_empty(folder));
  // A new module log does use it.
  tolvid::_NCRsModuleLog fresh(3, 1048576);
  Write(fresh, "kept");
  EXPECT_EQ(Lines(ReadText(folder + "/explogin.log")).size(), 1u);
}

TEST(ModuleLogTest, LinesOfManyThreadsStayWhole) {
  const std::string folder = UseDataHome(vektest::TempRoot() + "/threads");
  fs::create_directories(folder);
  tolvid::_NCRsModuleLog log(3, 64 * 1024 * 1024);
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) Write(log, "thread %d line %d %s", t, i, "padding-text");
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> lines = Lines(ReadText(folder + "/explogin.log"));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  const std::regex shape(
      R"(\[\d{4,}\][0-9 :-]{23}: \[\d{4,}\]\[ERR\]thread \d line \d+ padding-text)");
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, shape)) << line;
}

// The log folder name differs from the data folder's only in letter case, so
// an existing data folder holds the log, as it does where names ignore case.
TEST(ModuleLogTest, LogFolderMatchesTheDataFolderIgnoringCase) {
  const std::string data_home = vektest::TempRoot() + "/casehome";
  UseDataHome(data_home);
  const std::string data_folder = data_home + "/Vektolv/tolvid";
  fs::create_directories(data_folder);
  tolvid::_NCRsModuleLog log(3, 1048576);
  Write(log, "open task share mem error ");
  EXPECT_EQ(Lines(ReadText(data_folder + "/explogin.log")).size(), 1u);
  std::vector<std::string> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(data_home + "/Vektolv")) {
    folders.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(folders, std::vector<std::string>{"tolvid"});
}
