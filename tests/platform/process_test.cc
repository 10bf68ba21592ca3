#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "test_env.h"

namespace {

using Args = std::vector<std::u16string>;

TEST(SplitCommandLine, WindowsRules) {
  const struct {
    const char16_t* line;
    Args expected;
  } cases[] = {
      {u"", {}},
      {u"   \t ", {}},
      {u"prog", {u"prog"}},
      {u"\"C:\\Program Files\\a.exe\" x", {u"C:\\Program Files\\a.exe", u"x"}},
      // The program name takes backslashes literally, even before a quote.
      {u"\"C:\\dir\\\" x", {u"C:\\dir\\", u"x"}},
      {u"C:\\a\\b.exe  one   two\tthree", {u"C:\\a\\b.exe", u"one", u"two", u"three"}},
      {u"p \"a b\" c", {u"p", u"a b", u"c"}},
      {u"p a\"b c\"d", {u"p", u"ab cd"}},
      {u"p \"\" x \"\"", {u"p", u"", u"x", u""}},
      {u"p a\\b c\\\\d", {u"p", u"a\\b", u"c\\\\d"}},
      {u"p a\\\"b", {u"p", u"a\"b"}},            // 1 backslash + quote: a quote
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},    // 2 backslashes + quote: one and a toggle
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},      // 3 backslashes + quote: one and a quote
      {u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},  // trailing backslashes inside quotes
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},        // "" inside quotes: a quote
      {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
      {u"p /lowpriv  ", {u"p", u"/lowpriv"}},
      {u"p $HOME;ls|cat `x`", {u"p", u"$HOME;ls|cat", u"`x`"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SplitCommandLine(c.line), c.expected) << platform::Utf16ToUtf8(c.line);
  }
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    out_ = vektest::TempRoot() + "/args-" + info->name();
    setenv("VEK_ARGS_OUT", out_.c_str(), 1);
  }
  // The child's record: its arguments, then its extra descriptors.
  void ReadRecord(Args* args, std::string* fds) {
    std::ifstream in(out_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string record = s.str();
    const size_t tail = record.rfind("fds:");
    ASSERT_NE(tail, std::string::npos);
    *fds = record.substr(tail + 4);
    record.resize(tail);
    size_t pos = 0;
    while (pos < record.size()) {
      const size_t nul = record.find('\0', pos);
      args->push_back(platform::Utf8ToUtf16(record.substr(pos, nul - pos)));
      pos = nul + 1;
    }
  }

  const std::u16string child_ = platform::Utf8ToUtf16(VEK_TESTPROGS_DIR "/platform_child_sys_args");
  std::string out_;
};

TEST_F(ProcessTest, SpawnChildPassesArgumentsWithoutAShellOrInheritedDescriptors) {
  // A descriptor without close-on-exec must not reach the child.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  const int pid = platform::SpawnChild(
      child_, u"\"my child\" \"two words\" $HOME ;rm x `id` \"q\\\"uote\" \u00E9");
  close(leaked);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  Args args;
  std::string fds;
  ReadRecord(&args, &fds);
  EXPECT_EQ(args, (Args{u"my child", u"two words", u"$HOME", u";rm", u"x", u"`id`", u"q\"uote",
                        u"\u00E9"}));
  EXPECT_EQ(fds, "");
}

TEST_F(ProcessTest, LaunchProcessLeavesNoChildToReap) {
  const int pid = platform::LaunchProcess(child_, u"child detached");
  ASSERT_GT(pid, 0);
  // Not our child: it was started by an intermediate process that has exited.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ASSERT_TRUE(vektest::WaitUntil([&] { return std::filesystem::exists(out_); }));
  Args args;
  std::string fds;
  ReadRecord(&args, &fds);
  EXPECT_EQ(args, (Args{u"child", u"detached"}));
  // An empty command line gives the program path as argv[0].
  std::filesystem::remove(out_);
  ASSERT_GT(platform::LaunchProcess(child_, u""), 0);
  ASSERT_TRUE(vektest::WaitUntil([&] { return std::filesystem::exists(out_); }));
  args.clear();
  ReadRecord(&args, &fds);
  EXPECT_EQ(args, (Args{child_}));
}

TEST_F(ProcessTest, ProgramsThatCannotStartAreRefused) {
  const std::u16string folder = platform::Utf8ToUtf16(vektest::TempRoot());
  for (const auto& program : {std::u16string(u"platform_child_sys_args"),  // relative
                              folder + u"/missing", folder, std::u16string()}) {
    EXPECT_EQ(platform::SpawnChild(program, u"x"), -1) << platform::Utf16ToUtf8(program);
    EXPECT_EQ(platform::LaunchProcess(program, u"x"), -1) << platform::Utf16ToUtf8(program);
  }
  // A regular file that is not a program: the start fails and is reported.
  const std::string text = vektest::TempRoot() + "/not-a-program";
  std::ofstream(text) << "plain text\n";
  std::filesystem::permissions(text, std::filesystem::perms::owner_all);
  EXPECT_EQ(platform::LaunchProcess(platform::Utf8ToUtf16(text), u"x"), -1);
  EXPECT_EQ(platform::SpawnChild(platform::Utf8ToUtf16(text), u"x"), -1);
}

TEST(ProcessIds, AreThoseOfTheCallingProcessAndThread) {
  EXPECT_EQ(platform::CurrentProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(platform::CurrentThreadId(), static_cast<uint32_t>(gettid()));
}

}  // namespace
