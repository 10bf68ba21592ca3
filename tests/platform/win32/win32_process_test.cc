// Processes and named kernel objects of the Win32 backend, with a real
// second process: command lines read back by the system's own parser, a
// mutex its holder abandoned by dying, a mapping and an event shared across
// processes.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/named_objects.h"
#include "platform/process.h"
#include "platform/text.h"
#include "win32_test_util.h"

namespace {

using platform::QuoteCommandLineArgument;
using win32test::ChildProgram;
using win32test::TempFolder;
using win32test::UniqueName;
using win32test::W;
using win32test::WaitForChild;

// A named event of the test that the child signals.
class ReadyEvent {
 public:
  ReadyEvent() : name_(UniqueName(u"vekready")) {
    // Manual reset and not signaled at first: once the child has set it, it stays set, even if
    // that happens before Wait is called.
    event_ = CreateEventW(nullptr, TRUE, FALSE, W(name_));
  }
  // A copy would close the same handle a second time.
  ReadyEvent(const ReadyEvent&) = delete;
  ReadyEvent& operator=(const ReadyEvent&) = delete;
  ~ReadyEvent() { CloseHandle(event_); }
  const std::u16string& name() const { return name_; }
  // Gives up after 30 seconds and returns false, so a child that never gets as far as signaling
  // fails the test instead of hanging it.
  bool Wait() { return WaitForSingleObject(event_, 30000) == WAIT_OBJECT_0; }
  void Set() { SetEvent(event_); }

 private:
  std::u16string name_;
  HANDLE event_;
};

// Puts the program first, as the child skips that argument and looks for its mode in the second.
// Everything is quoted, so spaces, quotes and empty strings stay single arguments.
std::u16string CommandLine(const std::vector<std::u16string>& args,
                           const std::u16string& program = ChildProgram()) {
  std::u16string line = QuoteCommandLineArgument(program);
  for (const auto& arg : args) line += u" " + QuoteCommandLineArgument(arg);
  return line;
}

// Gives the answer of the system's parser, to compare ours with. The array and its strings are one
// block, so a single LocalFree releases them once they are copied.
std::vector<std::u16string> SystemSplit(const std::u16string& line) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(W(line), &argc);
  std::vector<std::u16string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  LocalFree(argv);
  return args;
}

TEST(Win32CommandLine, SplitMatchesTheSystemParser) {
  // Backslashes count only before a quote: three and a quote give one backslash and a literal
  // quote, two and a quote give one backslash and open or close a quoted part. The program name is
  // exempt: in the last line the quote after "dir\" ends it.
  const char16_t* lines[] = {
      u"prog a b",        u"\"C:\\Program Files\\a.exe\" x \"y z\"", u"p a\\\\\\\"b c\\\\\"d e\" f",
      u"p \"a\"\"b\" c",  u"p \\\\server\\share\\ \"tail\\\\\"",     u"p \"\" \"\"\"\"",
      u"\"C:\\dir\\\" x",
  };
  for (const char16_t* line : lines) {
    EXPECT_EQ(platform::SplitCommandLine(line), SystemSplit(line)) << platform::Utf16ToUtf8(line);
  }
}

TEST(Win32Process, ArgumentsArriveExactlyAsQuoted) {
  TempFolder folder;
  const std::u16string out = folder.File(u"args.bin");
  const std::vector<std::u16string> args = {
      u"args",
      out,
      u"",
      u"plain",
      u"two words",
      u"tab\there",
      u"quote\"inside",
      u"ends with\\",
      u"\\\\server\\share\\",
      u"\"\"",
      u"back\\\\\"slash",
      u"\u00e4\u4e2d",
  };
  const int pid = platform::SpawnChild(ChildProgram(), CommandLine(args));
  ASSERT_GT(pid, 0);
  // The file is complete only once the child has ended; 0 means that it was written.
  ASSERT_EQ(WaitForChild(pid), 0);
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(out, 1 << 16, &bytes));
  std::u16string all(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  std::vector<std::u16string> got;
  // Each argument ends with a NUL, the last one too. An empty argument is a NUL right at the start
  // position and still adds an entry, which splitting on runs of NULs would lose.
  for (size_t start = 0; start < all.size();) {
    const size_t nul = all.find(u'\0', start);
    got.push_back(all.substr(start, nul - start));
    start = nul + 1;
  }
  // One more than was passed, because the child also writes its program name.
  ASSERT_EQ(got.size(), args.size() + 1);
  EXPECT_TRUE(platform::EqualsNoCase(got[0], ChildProgram()));
  for (size_t i = 0; i < args.size(); ++i) {
    EXPECT_EQ(got[i + 1], args[i]) << i;
  }
}

TEST(Win32Process, StartRefusesWhatIsNotAProgramFile) {
  TempFolder folder;
  EXPECT_EQ(platform::LaunchProcess(u"platform_win32_child.exe", u""), -1);
  EXPECT_EQ(platform::LaunchProcess(folder.File(u"none.exe"), u""), -1);
  EXPECT_EQ(platform::LaunchProcess(folder.path(), u""), -1);
  // A file that exists but is no image: the system refuses to start it, and the result is the same
  // -1.
  ASSERT_TRUE(platform::WriteWholeFile(folder.File(u"text.exe"), "not a program"));
  EXPECT_EQ(platform::LaunchProcess(folder.File(u"text.exe"), u""), -1);
}

TEST(Win32Environment, ReadsTheProcessEnvironment) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"VEK_TEST_VALUE", L"\u00e4 b"));
  EXPECT_EQ(platform::EnvironmentValue(u"VEK_TEST_VALUE"), std::u16string(u"\u00e4 b"));
  // A variable set to nothing gives an empty string, while a removed one gives no value.
  ASSERT_TRUE(SetEnvironmentVariableW(L"VEK_TEST_VALUE", L""));
  EXPECT_EQ(platform::EnvironmentValue(u"VEK_TEST_VALUE"), std::u16string());
  ASSERT_TRUE(SetEnvironmentVariableW(L"VEK_TEST_VALUE", nullptr));
  EXPECT_EQ(platform::EnvironmentValue(u"VEK_TEST_VALUE"), std::nullopt);
  EXPECT_EQ(platform::EnvironmentValue(u""), std::nullopt);
  EXPECT_EQ(platform::EnvironmentValue(u"A=B"), std::nullopt);
  EXPECT_EQ(platform::CurrentProcessId(), GetCurrentProcessId());
}

TEST(Win32NamedMutex, AHolderThatDiedLeavesItToTheNextWaiter) {
  for (const std::u16string& program : win32test::PeerPrograms()) {
    SCOPED_TRACE(platform::Utf16ToUtf8(program));
    const std::u16string name = UniqueName(u"vekmutex");
    // Opened before the child starts. A named object lives as long as some handle to it, so
    // without this one the mutex would vanish with the child and there would be nothing abandoned
    // to take.
    auto mine = platform::NamedMutex::Open(name);
    ASSERT_NE(mine, nullptr);
    ReadyEvent ready;
    const int pid =
        platform::SpawnChild(program, CommandLine({u"mutex", name, ready.name()}, program));
    ASSERT_GT(pid, 0);
    // The child signals only after it has taken the mutex, so from here on it is known to have
    // held it.
    ASSERT_TRUE(ready.Wait());
    ASSERT_EQ(WaitForChild(pid), 0);
    // The child ended holding it: abandoned, so the wait takes it.
    EXPECT_TRUE(mine->Lock(10000));
    EXPECT_TRUE(mine->Lock(0));  // held by this object already
    mine->Unlock();
  }
  // A backslash separates namespaces in kernel object names, so it can't be part of a plain one.
  EXPECT_EQ(platform::NamedMutex::Open(u"a\\b"), nullptr);
  EXPECT_EQ(platform::NamedMutex::Open(u""), nullptr);
}

TEST(Win32NamedMutex, ExcludesAnotherThread) {
  const std::u16string name = UniqueName(u"vekmutex");
  auto mine = platform::NamedMutex::Open(name);
  ASSERT_NE(mine, nullptr);
  ASSERT_TRUE(mine->Lock(-1));
  bool other_got = true;
  // A mutex belongs to a thread, and its owner may take it again through any handle. Only another
  // thread can show that it excludes.
  std::thread other([&] {
    auto theirs = platform::NamedMutex::Open(name);
    other_got = theirs != nullptr && theirs->Lock(0);
  });
  // The result may be read only after the join, since nothing else orders the two threads.
  other.join();
  EXPECT_FALSE(other_got);
  mine->Unlock();
  std::thread after([&] {
    auto theirs = platform::NamedMutex::Open(name);
    other_got = theirs != nullptr && theirs->Lock(10000);
  });
  after.join();
  EXPECT_TRUE(other_got);
}

TEST(Win32FileMapping, SharedWithAnotherProcessWhileHeld) {
  const std::u16string name = UniqueName(u"vekmap");
  // Open never makes a mapping; it finds only one that somebody holds.
  EXPECT_EQ(platform::FileMapping::Open(name, 4096), nullptr);
  bool created = false;
  auto mapping = platform::FileMapping::Create(name, 4096, &created);
  ASSERT_NE(mapping, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(mapping->data()[0], 0);
  for (const std::u16string& program : win32test::PeerPrograms()) {
    SCOPED_TRACE(platform::Utf16ToUtf8(program));
    // The text names the program, so what one peer wrote can't pass for the work of the next.
    const std::u16string text = u"from " + platform::PathFileName(program);
    const int pid = platform::SpawnChild(program, CommandLine({u"mapping", name, text}, program));
    ASSERT_GT(pid, 0);
    ASSERT_EQ(WaitForChild(pid), 0);  // 0: the child joined the existing mapping
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(mapping->data())), text);
  }
  auto again = platform::FileMapping::Open(name, 4096);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::memcmp(again->data(), mapping->data(), 64), 0);
  // Larger than the mapping was made: refused.
  EXPECT_EQ(platform::FileMapping::Open(name, 1 << 20), nullptr);
  // Both objects hold the mapping, so both must go before the name is free.
  again.reset();
  mapping.reset();
  // The last holder gone, the mapping is gone; made again it starts zeroed.
  EXPECT_EQ(platform::FileMapping::Open(name, 4096), nullptr);
  mapping = platform::FileMapping::Create(name, 4096, &created);
  ASSERT_NE(mapping, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(mapping->data()[0], 0);
}

TEST(Win32NamedEvent, ExistsWhileAnotherProcessHoldsIt) {
  const std::u16string name = UniqueName(u"vekevent");
  EXPECT_FALSE(platform::NamedEvent::Exists(name));
  ReadyEvent ready, quit;
  const int pid = platform::SpawnChild(ChildProgram(),
                                       CommandLine({u"event", name, ready.name(), quit.name()}));
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(ready.Wait());
  EXPECT_TRUE(platform::NamedEvent::Exists(name));
  // The child holds the event until this is set. Only after it has ended is its handle closed for
  // certain, so the wait has to come before the check that the name is gone.
  quit.Set();
  ASSERT_EQ(WaitForChild(pid), 0);
  // Also shows that the earlier Exists calls kept no handle, as one left open would keep the event
  // alive.
  EXPECT_FALSE(platform::NamedEvent::Exists(name));
  auto own = platform::NamedEvent::Create(name);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(platform::NamedEvent::Exists(name));
  own.reset();
  EXPECT_FALSE(platform::NamedEvent::Exists(name));
}

}  // namespace
