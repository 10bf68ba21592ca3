// Windows and messages of the Win32 backend: real message-only windows in
// this process, on other threads, and in a second process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/message_sender.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tolvid/platform.h"
#include "win32_test_util.h"

namespace {

using win32test::ChildProgram;
using win32test::UniqueName;
using win32test::W;

// Posted to the child's window in TalkToPeer; the child program has to use the same two numbers.
constexpr uint32_t kMsgReport = VEK_WM_USER + 1;
constexpr uint32_t kMsgClose = VEK_WM_USER + 2;

// One delivered message as Record saw it, with what the platform said of its sender at that
// moment.
struct Seen {
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  bool own_process;
  uint32_t sender_pid;
};

// The window holds only a plain pointer to this, so a Recorder has to outlive its window. The two
// results are what Record returns, so a test can set them before the message arrives.
struct Recorder {
  std::vector<Seen> seen;
  intptr_t create_result = 0;
  intptr_t copy_reply = 0;
};

// The sender is asked for inside the call, because the answer belongs to the message being handled
// now. The entry is stored before any return, so a refused WM_CREATE is recorded too.
intptr_t Record(VekHwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam, void* user) {
  auto* recorder = static_cast<Recorder*>(user);
  recorder->seen.push_back(
      {msg, wparam, lparam, platform::MessageFromOwnProcess(), platform::MessageSenderPid()});
  if (msg == VEK_WM_CREATE) return recorder->create_result;
  if (msg == VEK_WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const VekCopyData*>(lparam);
    // Replaces the sender's handle with the data's code, which is what the tests compare. The
    // stored lparam still points at the sender's structure and must not be followed after this
    // call.
    recorder->seen.back().wparam = copy->code;
    return recorder->copy_reply;
  }
  return 0;
}

size_t Count(const Recorder& r, uint32_t msg) {
  size_t n = 0;
  for (const Seen& s : r.seen) n += s.message == msg ? 1 : 0;
  return n;
}

// Pumps until `done` holds; false when a bounded number of pumps of up to
// 10 s each did not get there.
template <class Done>
bool PumpUntil(Done done) {
  // The condition is tested before each pump, so one that already holds never blocks. The last
  // call of done() counts what the hundredth pump delivered.
  for (int i = 0; i < 100 && !done(); ++i) {
    if (VekPumpMessages(10000) < 0) return false;
  }
  return done();
}

TEST(Win32Window, CreateFindTextsAndDestroy) {
  const std::u16string cls = UniqueName(u"VekTestClass");
  const std::u16string title = UniqueName(u"Vek Test Title");
  Recorder recorder;
  const VekHwnd hwnd = VekCreateWindow(cls.c_str(), title.c_str(), Record, &recorder);
  ASSERT_NE(hwnd, 0u);
  // WM_CREATE runs inside VekCreateWindow, so it is already recorded here without any pumping.
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].message, static_cast<uint32_t>(VEK_WM_CREATE));
  EXPECT_TRUE(recorder.seen[0].own_process);
  EXPECT_EQ(VekIsWindow(hwnd), 1);
  // The lookup ignores ASCII case: the upper-case form of the class must find the same window.
  EXPECT_EQ(VekFindWindow(platform::AsciiUpper(cls).c_str(), nullptr), hwnd);
  EXPECT_EQ(VekFindWindow(cls.c_str(), title.c_str()), hwnd);
  EXPECT_EQ(VekFindWindow(nullptr, title.c_str()), hwnd);
  EXPECT_EQ(VekFindWindow(cls.c_str(), u"other"), 0u);
  char16_t buffer[512];
  ASSERT_EQ(VekGetClassName(hwnd, buffer, 512), static_cast<int>(cls.size()));
  EXPECT_EQ(std::u16string(buffer), cls);
  ASSERT_EQ(VekGetWindowText(hwnd, buffer, 512), static_cast<int>(title.size()));
  EXPECT_EQ(std::u16string(buffer), title);
  // A capacity of 4 holds three characters and the terminator, and the result counts only the
  // three.
  EXPECT_EQ(VekGetWindowText(hwnd, buffer, 4), 3);  // cut to the capacity
  EXPECT_EQ(std::u16string(buffer), title.substr(0, 3));
  // Carries the wanted handle in and the found flag out through the callback's single context
  // pointer. Returning 0 ends the listing early, and the call is still expected to return 1.
  std::pair<VekHwnd, bool> listed(hwnd, false);
  EXPECT_EQ(VekEnumWindows(
                [](VekHwnd h, void* context) {
                  auto* wanted = static_cast<std::pair<VekHwnd, bool>*>(context);
                  if (h != wanted->first) return 1;
                  wanted->second = true;
                  return 0;
                },
                &listed),
            1);
  EXPECT_TRUE(listed.second);

  // WM_DESTROY is delivered before this returns. From then on the handle is dead, so the lookups
  // and the second destroy below have to fail.
  EXPECT_EQ(VekDestroyWindow(hwnd), 1);
  EXPECT_EQ(recorder.seen.back().message, static_cast<uint32_t>(VEK_WM_DESTROY));
  EXPECT_EQ(VekIsWindow(hwnd), 0);
  EXPECT_EQ(VekFindWindow(cls.c_str(), nullptr), 0u);
  EXPECT_EQ(VekDestroyWindow(hwnd), 0);
  EXPECT_EQ(VekGetClassName(hwnd, buffer, 512), 0);
}

TEST(Win32Window, RefusedWindows) {
  Recorder refusing;
  // A WM_CREATE answered with -1 refuses the window.
  refusing.create_result = -1;
  const std::u16string cls = UniqueName(u"VekRefused");
  EXPECT_EQ(VekCreateWindow(cls.c_str(), u"", Record, &refusing), 0u);
  // The refused window had received WM_CREATE, so its procedure also gets one WM_DESTROY in which
  // to release things.
  EXPECT_EQ(Count(refusing, VEK_WM_DESTROY), 1u);
  EXPECT_EQ(VekFindWindow(cls.c_str(), nullptr), 0u);
  Recorder recorder;
  EXPECT_EQ(VekCreateWindow(u"", u"t", Record, &recorder), 0u);  // a class needs a name
  // One character more than the 256 that Win32 allows for a class name.
  EXPECT_EQ(VekCreateWindow(std::u16string(257, u'c').c_str(), u"t", Record, &recorder), 0u);
  EXPECT_EQ(VekCreateWindow(cls.c_str(), u"t", nullptr, nullptr), 0u);
  // These calls fail before a window exists, so the procedure is not called even for WM_CREATE.
  EXPECT_TRUE(recorder.seen.empty());
}

TEST(Win32Window, OwnPostsTimersAndDirectSends) {
  Recorder recorder;
  recorder.copy_reply = 77;
  const std::u16string cls = UniqueName(u"VekPosts");
  const VekHwnd hwnd = VekCreateWindow(cls.c_str(), u"", Record, &recorder);
  ASSERT_NE(hwnd, 0u);
  recorder.seen.clear();
  EXPECT_EQ(VekPostMessage(hwnd, VEK_WM_COPYDATA, 0, 0), 0);  // send only
  ASSERT_EQ(VekPostMessage(hwnd, VEK_WM_USER + 5, 1, -1), 1);
  ASSERT_EQ(VekPostMessage(hwnd, VEK_WM_USER + 6, 2, -2), 1);
  // A timeout of 0 handles what is queued and returns the number handled, here the two posts. The
  // refused WM_COPYDATA must not add to it.
  EXPECT_EQ(VekPumpMessages(0), 2);
  ASSERT_EQ(recorder.seen.size(), 2u);
  EXPECT_EQ(recorder.seen[0].message, VEK_WM_USER + 5u);
  EXPECT_EQ(recorder.seen[0].lparam, -1);
  EXPECT_EQ(recorder.seen[1].message, VEK_WM_USER + 6u);
  EXPECT_TRUE(recorder.seen[0].own_process && recorder.seen[1].own_process);
  EXPECT_EQ(VekPumpMessages(0), 0);
  // A quit request stays for the host's own loop, and the pump returns.
  PostQuitMessage(3);
  EXPECT_EQ(VekPumpMessages(-1), 0);
  MSG quit;
  // Taking WM_QUIT out of the queue checks its exit code and also keeps it from ending the pumps
  // of the timer step below.
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(quit.wParam, 3u);

  // A send to a window of this thread is a direct call.
  recorder.seen.clear();
  const char bytes[] = "abc";
  intptr_t reply = 0;
  // Nothing is pumped here: the procedure runs inside the send, and its return value of 77 comes
  // back as the reply.
  ASSERT_EQ(VekSendCopyData(hwnd, 0, 9, bytes, 3, 1000, &reply), 1);
  EXPECT_EQ(reply, 77);
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].wparam, 9u);
  EXPECT_TRUE(recorder.seen[0].own_process);
  // Refused arguments: a size of 3 without data, then one byte more than 1 MiB.
  EXPECT_EQ(VekSendCopyData(hwnd, 0, 9, nullptr, 3, 1000, &reply), 0);
  EXPECT_EQ(VekSendCopyData(hwnd, 0, 9, bytes, (1u << 20) + 1, 1000, &reply), 0);

  recorder.seen.clear();
  ASSERT_EQ(VekSetTimer(hwnd, 7, 10), 1);
  // Two ticks from a single VekSetTimer show that the timer repeats.
  ASSERT_TRUE(PumpUntil([&] { return Count(recorder, VEK_WM_TIMER) >= 2; }));
  EXPECT_EQ(recorder.seen[0].wparam, 7u);
  EXPECT_EQ(VekKillTimer(hwnd, 7), 1);
  // The id is free after the first kill, so a second one reports that there was nothing to stop.
  EXPECT_EQ(VekKillTimer(hwnd, 7), 0);
  EXPECT_EQ(VekDestroyWindow(hwnd), 1);
  EXPECT_EQ(VekPostMessage(hwnd, VEK_WM_USER, 0, 0), 0);
  EXPECT_EQ(VekSetTimer(hwnd, 7, 10), 0);
}

// Thread A sends to thread B's window, whose procedure sends back to A's
// window while A still waits: A serves that send inside its own.
intptr_t Echo(VekHwnd hwnd, uint32_t msg, uintptr_t, intptr_t lparam, void* user) {
  if (msg != VEK_WM_COPYDATA) return 0;
  const auto* copy = reinterpret_cast<const VekCopyData*>(lparam);
  const VekHwnd back = user != nullptr ? *static_cast<VekHwnd*>(user) : 0;
  // The window without a back handle ends the chain; a code of 5 is answered with 50.
  if (back == 0) return static_cast<intptr_t>(copy->code) * 10;
  intptr_t inner = 0;
  // A failed inner send becomes -1, which the test can tell from the 51 it expects.
  if (!VekSendCopyData(back, hwnd, copy->code + 1, nullptr, 0, 10000, &inner)) return -1;
  return inner + 1;
}

TEST(Win32Window, NestedSendsBetweenThreadsDoNotDeadlock) {
  VekHwnd back = 0;
  const VekHwnd a = VekCreateWindow(UniqueName(u"VekA").c_str(), u"", Echo, nullptr);
  ASSERT_NE(a, 0u);
  // Set before the thread starts, since the procedure of b reads it from that thread.
  back = a;
  VekHwnd b = 0;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool stop = false;
  std::thread other([&] {
    b = VekCreateWindow(UniqueName(u"VekB").c_str(), u"", Echo, &back);
    // Signalled after b is stored, so the main thread reads the handle only once it is there.
    SetEvent(ready);
    while (!stop && VekPumpMessages(10000) >= 0) {
    }
    VekDestroyWindow(b);
  });
  ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
  ASSERT_NE(b, 0u);
  intptr_t reply = 0;
  // Code 4 goes to b, whose procedure sends 5 to a. This thread is still waiting here and has to
  // serve that send; it answers 50, and b returns 51.
  ASSERT_EQ(VekSendCopyData(b, a, 4, nullptr, 0, 10000, &reply), 1);
  EXPECT_EQ(reply, 51);  // (4 + 1) * 10 + 1
  // Timers and destruction are for the owner thread only.
  EXPECT_EQ(VekSetTimer(b, 1, 10), 0);
  EXPECT_EQ(VekDestroyWindow(b), 0);
  stop = true;
  // Wakes the other thread's pump, which could otherwise wait up to 10 s before the loop looks at
  // its condition again.
  VekPostMessage(b, VEK_WM_USER, 0, 0);
  other.join();
  CloseHandle(ready);
  EXPECT_EQ(VekIsWindow(b), 0);
  VekDestroyWindow(a);
}

// The thread never destroys its window, so the single WM_DESTROY comes from the thread's end.
TEST(Win32Window, AThreadThatEndsTakesItsWindowsAlong) {
  Recorder recorder;
  VekHwnd hwnd = 0;
  std::thread owner(
      [&] { hwnd = VekCreateWindow(UniqueName(u"VekGone").c_str(), u"", Record, &recorder); });
  // After the join, the handle and the recorder can be read without a lock.
  owner.join();
  ASSERT_NE(hwnd, 0u);
  EXPECT_EQ(VekIsWindow(hwnd), 0);
  EXPECT_EQ(Count(recorder, VEK_WM_DESTROY), 1u);
}

// Runs the whole exchange with one child program: start it, find its window by class, send, post,
// and close it. It returns void because the ASSERT macros leave the function with a plain return.
void TalkToPeer(const std::u16string& program) {
  const std::u16string cls = UniqueName(u"VekPeer");
  HANDLE ready_event = nullptr;
  const std::u16string ready = UniqueName(u"vekready");
  // Created before the child starts, so the child can open it by name. It is a manual-reset event,
  // so a signal given before the wait below is kept.
  ready_event = CreateEventW(nullptr, TRUE, FALSE, W(ready));
  // Only the program path can hold spaces and needs quoting; UniqueName adds just dashes and
  // digits to stems without spaces.
  const std::u16string line =
      platform::QuoteCommandLineArgument(program) + u" window " + cls + u" " + ready;
  const int pid = platform::SpawnChild(program, line);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(WaitForSingleObject(ready_event, 30000), WAIT_OBJECT_0);
  CloseHandle(ready_event);
  const VekHwnd peer = VekFindWindow(cls.c_str(), nullptr);
  ASSERT_NE(peer, 0u);
  EXPECT_EQ(VekIsWindow(peer), 1);
  char16_t title[16];
  ASSERT_EQ(VekGetWindowText(peer, title, 16), 4);
  EXPECT_EQ(std::u16string(title), u"peer");

  Recorder recorder;
  const VekHwnd mine = VekCreateWindow(UniqueName(u"VekMine").c_str(), u"", Record, &recorder);
  ASSERT_NE(mine, 0u);
  const uint8_t bytes[] = {1, 2, 3};
  intptr_t reply = 0;
  ASSERT_EQ(VekSendCopyData(peer, mine, 5, bytes, 3, 10000, &reply), 1);
  EXPECT_EQ(reply, 11);  // 5 + 1 + 2 + 3, and the sender is not the peer's process

  // A post from here counts as another process's there; the peer's report
  // comes back as a WM_COPYDATA from its window.
  recorder.seen.clear();
  // Passes this side's window as wparam, so the peer knows where to report.
  ASSERT_EQ(VekPostMessage(peer, kMsgReport, mine, 0), 1);
  // The report comes from another process and is handled only while this thread pumps.
  ASSERT_TRUE(PumpUntil([&] { return Count(recorder, VEK_WM_COPYDATA) == 1; }));
  EXPECT_EQ(recorder.seen.back().wparam, 2u);
  EXPECT_FALSE(recorder.seen.back().own_process);
  EXPECT_EQ(recorder.seen.back().sender_pid, static_cast<uint32_t>(pid));

  ASSERT_EQ(VekPostMessage(peer, kMsgClose, 0, 0), 1);
  // A code of 0 means the child closed its window and ended by itself; WaitForChild gives -1 when
  // that takes more than 30 s.
  EXPECT_EQ(win32test::WaitForChild(pid), 0);
  EXPECT_EQ(VekIsWindow(peer), 0);
  EXPECT_EQ(VekSendCopyData(peer, mine, 5, bytes, 3, 1000, &reply), 0);
  VekDestroyWindow(mine);
}

TEST(Win32Window, TalksToAWindowOfAnotherProcess) {
  // The second program, when found, has the other word size, so the same exchange also covers
  // messages between 32-bit and 64-bit processes.
  for (const std::u16string& program : win32test::PeerPrograms()) {
    SCOPED_TRACE(platform::Utf16ToUtf8(program));
    TalkToPeer(program);
  }
}

}  // namespace
