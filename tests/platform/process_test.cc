#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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
      // A leading blank ends the program name at once: it is empty.
      {u"   \t ", {u""}},
      {u" prog a", {u"", u"prog", u"a"}},
      {u"prog", {u"prog"}},
      {uR"("C:\Program Files\a.exe" x)", {uR"(C:\Program Files\a.exe)", u"x"}},
      // The program name takes backslashes literally, even before a quote;
      // quotes group it only when it starts with one.
      {uR"("C:\dir\" x)", {uR"(C:\dir\)", u"x"}},
      {uR"("a b"c d)", {u"a b", u"c", u"d"}},
      {uR"(a"b c")", {u"a\"b", u"c"}},
      {u"C:\\a\\b.exe  one   two\tthree", {u"C:\\a\\b.exe", u"one", u"two", u"three"}},
      {uR"(p "a b" c)", {u"p", u"a b", u"c"}},
      {uR"(p a"b c"d)", {u"p", u"ab cd"}},
      {uR"(p "" x "")", {u"p", u"", u"x", u""}},
      // Inside a quoted part "" is one quote and ends the part.
      {uR"(exe "two""quotes next)", {u"exe", u"two\"quotes", u"next"}},
      {uR"(exe three"""quotes next)", {u"exe", u"three\"quotes", u"next"}},
      {uR"(exe four"""" quotes" next 4%3=1)", {u"exe", u"four\" quotes", u"next", u"4%3=1"}},
      {uR"(p "a"" b")", {u"p", u"a\"", u"b"}},
      {uR"(p "a""b")", {u"p", u"a\"b"}},
      {uR"(p """""")", {u"p", u"\"\""}},
      {uR"(p """ x)", {u"p", u"\"", u"x"}},
      {uR"(p """" x)", {u"p", u"\" x"}},
      // Backslash runs: literal unless a quote follows.
      {uR"(p a\b c\\d \\)", {u"p", uR"(a\b)", uR"(c\\d)", uR"(\\)"}},
      {uR"(p a\"b)", {u"p", u"a\"b"}},                 // 1 + quote: a quote
      {uR"(p a\\"b c")", {u"p", uR"(a\b c)"}},         // 2 + quote: one and a toggle
      {uR"(p a\\\"b)", {u"p", uR"(a\"b)"}},            // 3 + quote: one and a quote
      {uR"(p \\\\"a b")", {u"p", uR"(\\a b)"}},        // 4 + quote: two and a toggle
      {uR"(p \\\\\"a b")", {u"p", uR"(\\"a)", u"b"}},  // 5 + quote: two and a quote
      {uR"(p "a\\" b)", {u"p", uR"(a\)", u"b"}},       // closing quote after 2
      {uR"(p "a\"b")", {u"p", u"a\"b"}},               // escaped quote inside quotes
      {uR"(p "a\\\"" b)", {u"p", uR"(a\")", u"b"}},
      {uR"(p "x\\""y")", {u"p", uR"(x\"y)"}},  // 2 + "": one, a quote, and the end
      {uR"(p "unterminated arg)", {u"p", u"unterminated arg"}},
      {uR"(exe "the crazy \\"""\\" quotes)", {u"exe", uR"(the crazy \"\)", u"quotes"}},
      {uR"(exe "five"""""quotes next)", {u"exe", u"five\"\"quotes", u"next"}},
      {uR"(exe arg1 ")", {u"exe", u"arg1", u""}},
      // Only spaces and tabs separate arguments; other white space ends an
      // unquoted program name, and goes with it.
      {u"exe a\rb\nc", {u"exe", u"a\rb\nc"}},
      {u"exe\ra", {u"exe", u"a"}},
      {u"exe\n", {u"exe"}},
      {u"\"exe\"\r", {u"exe", u"\r"}},
      // The program name ends at its closing quote, a blank or not.
      {uR"("exe"arg" one" argtwo)", {u"exe", u"arg one", u"argtwo"}},
      {uR"("two"" arg1 )", {u"two", u" arg1 "}},
      {uR"("three""" arg2)", {u"three", u"", u"arg2"}},
      {uR"("four""""arg1)", {u"four", u"\"arg1"}},
      {uR"(\"exe "arg one")", {uR"(\"exe)", u"arg one"}},
      {u"p /lowpriv  ", {u"p", u"/lowpriv"}},
      {u"p $HOME;ls|cat `x`", {u"p", u"$HOME;ls|cat", u"`x`"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SplitCommandLine(c.line), c.expected) << platform::Utf16ToUtf8(c.line);
  }
}

// Texts that another process might hand over as an argument.
const std::u16string kHostileArguments[] = {
    u"",
    u" ",
    u"\t",
    u"\"",
    u"\"\"",
    u"\"\"\"",
    u"\\",
    u"\\\\",
    u"\\\"",
    u"a\\",
    u"a\\\\ b",
    u"\\\\\"\\",
    u"a b",
    u"x\"\"\" y",
    u"\" /lowpriv",
    u"a\" \"b",
    u"; rm -rf /",
    u"$(id) `id`",
    u"%3=1",
    u"\u00E9\u4e2d",
    u"end\\",
    u"\"\\\"\\\\\"",
};

TEST(QuoteCommandLineArgument, EveryTextSplitsBackUnchanged) {
  std::vector<std::u16string> texts(std::begin(kHostileArguments), std::end(kHostileArguments));
  // Every short text over the characters that matter to the splitter.
  const char16_t alphabet[] = {u'a', u' ', u'\t', u'"', u'\\'};
  for (size_t length = 1; length <= 6; ++length) {
    size_t count = 1;
    for (size_t i = 0; i < length; ++i) count *= std::size(alphabet);
    for (size_t code = 0; code < count; ++code) {
      std::u16string text;
      for (size_t rest = code, i = 0; i < length; ++i, rest /= std::size(alphabet)) {
        text.push_back(alphabet[rest % std::size(alphabet)]);
      }
      texts.push_back(std::move(text));
    }
  }
  EXPECT_EQ(platform::QuoteCommandLineArgument(u"plain"), u"plain");
  for (const std::u16string& text : texts) {
    const Args split =
        platform::SplitCommandLine(u"prog " + platform::QuoteCommandLineArgument(text));
    ASSERT_EQ(split, (Args{u"prog", text})) << platform::Utf16ToUtf8(text);
  }
  // Several at once, each kept apart.
  std::u16string line = u"prog";
  for (const std::u16string& text : kHostileArguments) {
    line += u" " + platform::QuoteCommandLineArgument(text);
  }
  Args expected{u"prog"};
  expected.insert(expected.end(), std::begin(kHostileArguments), std::end(kHostileArguments));
  EXPECT_EQ(platform::SplitCommandLine(line), expected);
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

TEST_F(ProcessTest, QuotedArgumentsReachTheProgramAsTheyWere) {
  std::u16string line = u"prog";
  for (const std::u16string& text : kHostileArguments) {
    line += u" " + platform::QuoteCommandLineArgument(text);
  }
  const int pid = platform::SpawnChild(child_, line);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  Args args;
  std::string fds;
  ReadRecord(&args, &fds);
  Args expected{u"prog"};
  expected.insert(expected.end(), std::begin(kHostileArguments), std::end(kHostileArguments));
  EXPECT_EQ(args, expected);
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

TEST(EnvironmentValue, ReadsTheProcessEnvironment) {
  setenv("VEK_TEST_VALUE", "/opt/\xC3\xA9t\xC3\xA9/deploy.ini", 1);
  setenv("VEK_TEST_EMPTY", "", 1);
  unsetenv("VEK_TEST_UNSET");
  EXPECT_EQ(platform::EnvironmentValue(u"VEK_TEST_VALUE"), u"/opt/\u00E9t\u00E9/deploy.ini");
  EXPECT_EQ(platform::EnvironmentValue(u"VEK_TEST_EMPTY"), u"");
  EXPECT_EQ(platform::EnvironmentValue(u"VEK_TEST_UNSET"), std::nullopt);
  // Names that no variable can have.
  EXPECT_EQ(platform::EnvironmentValue(u""), std::nullopt);
  EXPECT_EQ(platform::EnvironmentValue(u"VEK_TEST_VALUE=x"), std::nullopt);
  EXPECT_EQ(platform::EnvironmentValue(std::u16string(u"VEK_TEST_VALUE\0x", 16)), std::nullopt);
}

TEST(ProcessIds, AreThoseOfTheCallingProcessAndThread) {
  EXPECT_EQ(platform::CurrentProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(platform::CurrentThreadId(), static_cast<uint32_t>(gettid()));
}

}  // namespace

// Standard error pointed at a pipe for one test; put back afterwards.
class StandardErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = dup(STDERR_FILENO);
    ASSERT_GE(saved_, 0);
    ASSERT_EQ(pipe(fds_), 0);
    ASSERT_EQ(dup2(fds_[1], STDERR_FILENO), STDERR_FILENO);
    close(fds_[1]);
  }
  void TearDown() override {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    if (fds_[0] >= 0) close(fds_[0]);
  }
  int saved_ = -1;
  int fds_[2] = {-1, -1};
};

TEST_F(StandardErrorTest, WritesEveryByteAndSurvivesAReaderThatHasGone) {
  const std::string line(100000, 'x');  // more than a pipe holds at once
  std::string read_back;
  std::thread reader([&] {
    char buffer[4096];
    while (read_back.size() < line.size()) {
      const ssize_t n = read(fds_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      read_back.append(buffer, static_cast<size_t>(n));
    }
  });
  EXPECT_TRUE(platform::WriteStandardError(line));
  reader.join();
  EXPECT_EQ(read_back, line);

  // No reader: EPIPE, not a SIGPIPE that would end the host.
  close(fds_[0]);
  fds_[0] = -1;
  EXPECT_FALSE(platform::WriteStandardError("lost\n"));
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}
