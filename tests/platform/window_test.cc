/*
 * Tests windows, messages and timers where each window is backed by a file and a socket in the
 * windows folder under $VEK_RUNTIME_DIR. Most tests give their window a Recorder, which logs what
 * the procedure receives and answers copied data with a hash, then compare that log with what was
 * sent. The cases move from one thread to two, then to peer processes started by StartPeer, and
 * end with a fork and with broken files and frames. Messages from elsewhere are handled while the
 * owner thread pumps or waits in a send of its own, so tests expecting such messages keep pumping
 * until a condition or deadline.
 */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_frame.h"
#include "platform/runtime_dir.h"
#include "tolvid/platform.h"
#include "wnd_test_child.h"

namespace {

using wndtest::TestChild;
using wndtest::Wide;

// The child takes a mode first: a "serve" peer answers sends according to their code, and a
// "silent" one leaves them unanswered.
constexpr char kPeer[] = "platform_child_wnd_peer";

// One delivered message. The payload is copied because the sender's pointer is good only during
// the call, and code stays 0 for anything but WM_COPYDATA.
struct Seen {
  uint32_t msg;
  uintptr_t wparam;
  intptr_t lparam;
  std::string bytes;  // WM_COPYDATA payload
  uintptr_t code = 0;
  // The thread that ran the procedure, which must be the window's owner.
  std::thread::id thread;
};

// A window procedure that records every message; WM_COPYDATA answers FNV-1a
// of the bytes, like the peer child's code 1.
struct Recorder {
  // Not locked: the owner thread appends to it, so another thread may read it only after joining
  // the owner.
  std::vector<Seen> seen;
  // Static, because a window takes a plain function pointer; the Recorder itself travels as the
  // user pointer and must outlive the window.
  static intptr_t Proc(VekHwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam, void* user) {
    auto* self = static_cast<Recorder*>(user);
    Seen s{msg, wparam, lparam, {}, 0, std::this_thread::get_id()};
    if (msg == VEK_WM_COPYDATA) {
      const auto* copy = reinterpret_cast<const VekCopyData*>(lparam);
      s.code = copy->code;
      s.bytes.assign(static_cast<const char*>(copy->data), copy->size);
      self->seen.push_back(s);
      // This becomes the sender's reply, so a matching hash shows that the bytes arrived whole and
      // in order.
      return wndtest::Fnv1a(copy->data, copy->size);
    }
    self->seen.push_back(s);
    return 0;
  }
  size_t Count(uint32_t msg) const {
    size_t n = 0;
    for (const Seen& s : seen) n += s.msg == msg;
    return n;
  }
};

// Starts a peer child window and returns its handle (0 on failure).
VekHwnd StartPeer(TestChild& child, const char* mode, const std::string& cls,
                  const std::string& title) {
  std::string line;
  // The child writes its line once its window exists, so reading it is also the wait for the
  // window.
  if (!child.Start(kPeer, {mode, cls, title}) || !child.ReadLine(&line)) return 0;
  // Searching backwards from position 0 tests only the prefix. For "ready 1234", substr(6) leaves
  // "1234", which is read as decimal.
  if (line.rfind("ready ", 0) != 0) return 0;
  return static_cast<VekHwnd>(std::stoul(line.substr(6)));
}

// Builds the path of a window's description (empty suffix) or socket (".sock"). Handle 0x101 gives
// "/windows/00000101.sock", 22 characters, which fits the buffer. VEK_RUNTIME_DIR must be set, as
// a null pointer cannot become a string.
std::string WindowFile(VekHwnd hwnd, const char* suffix) {
  char name[32];
  std::snprintf(name, sizeof name, "/windows/%08x%s", hwnd, suffix);
  return std::string(std::getenv("VEK_RUNTIME_DIR")) + name;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Polls with a timeout of 0, so it reports the state of this moment and never waits.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST(WindowSameThread, SendIsDirectPostWaitsForThePump) {
  Recorder rec;
  VekHwnd hwnd = VekCreateWindow(u"VekTestClass", u"", Recorder::Proc, &rec);
  ASSERT_NE(hwnd, 0u);
  ASSERT_EQ(rec.Count(VEK_WM_CREATE), 1u);
  EXPECT_EQ(VekIsWindow(hwnd), 1);

  const char bytes[] = "direct";
  intptr_t reply = 0;
  // The first number is the sender's handle, which arrives as wparam, and the second is the code.
  // 1234 need not be a real window.
  ASSERT_EQ(VekSendCopyData(hwnd, 1234, 42, bytes, 6, 1000, &reply), 1);
  ASSERT_EQ(rec.Count(VEK_WM_COPYDATA), 1u);  // called before the send returned
  EXPECT_EQ(rec.seen.back().code, 42u);
  EXPECT_EQ(rec.seen.back().wparam, 1234u);
  EXPECT_EQ(rec.seen.back().bytes, "direct");
  EXPECT_EQ(static_cast<uint32_t>(reply), wndtest::Fnv1a(bytes, 6));

  EXPECT_EQ(VekPostMessage(hwnd, VEK_WM_COPYDATA, 0, 0), 0);  // carries a pointer: send only
  ASSERT_EQ(VekPostMessage(hwnd, VEK_WM_USER + 1, 1, -1), 1);
  ASSERT_EQ(VekPostMessage(hwnd, VEK_WM_USER + 2, 2, -2), 1);
  // A post only queues, even on the owner's own thread; the procedure has not run yet.
  EXPECT_EQ(rec.Count(VEK_WM_USER + 1), 0u);
  // The descriptor is readable while messages wait, so a host can watch it in its own poll loop
  // and pump when it fires.
  EXPECT_TRUE(Readable(VekMessageFd()));
  EXPECT_EQ(VekPumpMessages(0), 2);
  ASSERT_GE(rec.seen.size(), 2u);
  // Counted from the end, because WM_CREATE and WM_COPYDATA are already in the log. The two posts
  // must keep their order.
  EXPECT_EQ(rec.seen[rec.seen.size() - 2].msg, VEK_WM_USER + 1u);
  EXPECT_EQ(rec.seen.back().lparam, -2);
  // The pump has to clear the descriptor as well, or a host loop polling it would spin.
  EXPECT_FALSE(Readable(VekMessageFd()));
  EXPECT_EQ(VekPumpMessages(0), 0);

  // Messages still queued for a window that goes are dropped with it.
  ASSERT_EQ(VekPostMessage(hwnd, VEK_WM_USER + 3, 0, 0), 1);
  EXPECT_EQ(VekDestroyWindow(hwnd), 1);
  EXPECT_EQ(rec.Count(VEK_WM_DESTROY), 1u);
  EXPECT_EQ(VekPumpMessages(0), 0);
  EXPECT_EQ(rec.Count(VEK_WM_USER + 3), 0u);
  EXPECT_EQ(VekIsWindow(hwnd), 0);
  EXPECT_EQ(VekDestroyWindow(hwnd), 0);
  EXPECT_EQ(VekPostMessage(hwnd, VEK_WM_USER, 0, 0), 0);
  EXPECT_EQ(VekSendCopyData(hwnd, 0, 1, nullptr, 0, 100, &reply), 0);
  // Destroying the window removes both of its files at once, not when the process ends.
  EXPECT_FALSE(Exists(WindowFile(hwnd, "")));
  EXPECT_FALSE(Exists(WindowFile(hwnd, ".sock")));
}

TEST(WindowSameThread, CreateRefusedByProcedureLeavesNoWindow) {
  // Captures nothing, so it converts to the plain function pointer a window needs.
  auto refuse = [](VekHwnd, uint32_t msg, uintptr_t, intptr_t, void*) -> intptr_t {
    return msg == VEK_WM_CREATE ? -1 : 0;
  };
  EXPECT_EQ(VekCreateWindow(u"VekRefused", u"", refuse, nullptr), 0u);
  EXPECT_EQ(VekFindWindow(u"VekRefused", nullptr), 0u);
  // A missing class name and a missing procedure are refused outright, as is the class name of 257
  // characters below.
  EXPECT_EQ(VekCreateWindow(nullptr, u"", refuse, nullptr), 0u);
  EXPECT_EQ(VekCreateWindow(u"x", u"", nullptr, nullptr), 0u);
  std::u16string long_class(257, u'c');
  EXPECT_EQ(VekCreateWindow(long_class.c_str(), u"", Recorder::Proc, nullptr), 0u);
}

TEST(WindowTimers, TickWithTheirIdUntilKilled) {
  Recorder rec;
  VekHwnd hwnd = VekCreateWindow(u"VekTimerClass", u"", Recorder::Proc, &rec);
  ASSERT_NE(hwnd, 0u);
  ASSERT_EQ(VekSetTimer(hwnd, 7, 10), 1);
  // A timer is refused for a handle that is not a window of this thread.
  EXPECT_EQ(VekSetTimer(hwnd + 1, 7, 10), 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The deadline keeps a timer that never fires from hanging the test; the count then falls short
  // and the check after the loop fails.
  while (rec.Count(VEK_WM_TIMER) < 3 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_GE(VekPumpMessages(1000), 0);
  }
  ASSERT_EQ(rec.Count(VEK_WM_TIMER), 3u);
  for (const Seen& s : rec.seen) {
    if (s.msg == VEK_WM_TIMER) {
      EXPECT_EQ(s.wparam, 7u);
    }
  }
  EXPECT_EQ(VekKillTimer(hwnd, 7), 1);
  EXPECT_EQ(VekKillTimer(hwnd, 7), 0);
  // 50 ms is five periods of the 10 ms timer, so a tick that survived the kill would show up here.
  EXPECT_EQ(VekPumpMessages(50), 0);
  EXPECT_EQ(rec.Count(VEK_WM_TIMER), 3u);

  // A destroyed window's timers stop with it.
  ASSERT_EQ(VekSetTimer(hwnd, 8, 10), 1);
  ASSERT_EQ(VekDestroyWindow(hwnd), 1);
  // The same five periods, now for a timer that was never killed itself. The descriptor must be
  // quiet too, or the host would be woken for a window that is gone.
  EXPECT_EQ(VekPumpMessages(50), 0);
  EXPECT_FALSE(Readable(VekMessageFd()));
}

TEST(WindowCrossThread, SendAndPostRunOnTheOwnerThread) {
  // Atomic because the main thread spins on it until the worker has created the window. The worker
  // stores owner before it, and the main thread reads owner only after the join.
  std::atomic<VekHwnd> hwnd{0};
  std::atomic<bool> stop{false};
  Recorder rec;
  std::thread::id owner;
  std::thread worker([&] {
    owner = std::this_thread::get_id();
    hwnd = VekCreateWindow(u"VekThreadClass", u"", Recorder::Proc, &rec);
    while (!stop) VekPumpMessages(20);
    VekDestroyWindow(hwnd);
  });
  while (hwnd == 0) std::this_thread::yield();
  const char bytes[] = "across threads";
  intptr_t reply = 0;
  // sizeof counts the terminating NUL, so 15 bytes cross over.
  ASSERT_EQ(VekSendCopyData(hwnd, 0, 9, bytes, sizeof bytes, 5000, &reply), 1);
  EXPECT_EQ(static_cast<uint32_t>(reply), wndtest::Fnv1a(bytes, sizeof bytes));
  ASSERT_EQ(VekPostMessage(hwnd, VEK_WM_USER + 4, 4, 44), 1);
  // Waits for the post through a send that is served after it.
  ASSERT_EQ(VekSendCopyData(hwnd, 0, 9, bytes, 1, 5000, &reply), 1);
  ASSERT_EQ(VekSendCopyData(hwnd, 0, 9, bytes, 1, 5000, &reply), 1);
  stop = true;
  worker.join();
  EXPECT_EQ(rec.Count(VEK_WM_USER + 4), 1u);
  // Covers WM_CREATE and WM_DESTROY as well as the sends and the post. The log may be read here
  // because the worker has been joined.
  for (const Seen& s : rec.seen) EXPECT_EQ(s.thread, owner);
  EXPECT_EQ(VekIsWindow(hwnd), 0);
}

TEST(WindowCrossProcess, FindEnumerateAndReadTexts) {
  Recorder rec;
  VekHwnd mine = VekCreateWindow(u"VekFindClass", u"local", Recorder::Proc, &rec);
  ASSERT_NE(mine, 0u);
  TestChild a, b;
  // Shares its class name with the local window, so only the title tells the two apart in the
  // lookups below.
  VekHwnd first = StartPeer(a, "serve", "VekFindClass", "peer one");
  VekHwnd second = StartPeer(b, "serve", "VekOtherClass", "peer two");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);

  EXPECT_EQ(VekFindWindow(u"VekFindClass", u"peer one"), first);
  EXPECT_EQ(VekFindWindow(u"VekFindClass", u"local"), mine);
  EXPECT_EQ(VekFindWindow(u"VekOtherClass", nullptr), second);
  EXPECT_EQ(VekFindWindow(nullptr, u"peer two"), second);
  // A trailing space makes a different title: texts are not trimmed before they are compared.
  EXPECT_EQ(VekFindWindow(u"VekFindClass", u"peer one "), 0u);
  // Class names and titles compare ignoring (ASCII) case; other letters and
  // everything else exactly.
  EXPECT_EQ(VekFindWindow(u"VEKOTHERCLASS", nullptr), second);
  EXPECT_EQ(VekFindWindow(u"vekfindclass", u"PEER One"), first);
  EXPECT_EQ(VekFindWindow(nullptr, u"Peer TWO"), second);
  // One letter too many here and one too few in the next line: a match needs the whole name, not a
  // prefix.
  EXPECT_EQ(VekFindWindow(u"VekOtherClass\u00E9", nullptr), 0u);
  EXPECT_EQ(VekFindWindow(u"VekOtherClas", nullptr), 0u);

  std::vector<VekHwnd> all;
  VekEnumWindows(
      [](VekHwnd h, void* ctx) {
        static_cast<std::vector<VekHwnd>*>(ctx)->push_back(h);
        return 1;
      },
      &all);
  // Looks for the three handles instead of counting, so other windows in the list do no harm.
  for (VekHwnd h : {mine, first, second}) {
    EXPECT_NE(std::find(all.begin(), all.end(), h), all.end()) << h;
  }
  int visits = 0;
  // The comma expression counts the visit and then returns 0, which means stop. Three windows
  // exist, yet only one is visited.
  VekEnumWindows([](VekHwnd, void* ctx) { return ++*static_cast<int*>(ctx), 0; }, &visits);
  EXPECT_EQ(visits, 1);  // stops when the callback says so

  char16_t buffer[16];
  EXPECT_EQ(VekGetClassName(second, buffer, 16), 13);
  EXPECT_EQ(std::u16string(buffer), u"VekOtherClass");
  EXPECT_EQ(VekGetWindowText(first, buffer, 5), 4);  // cut to capacity, NUL-terminated
  EXPECT_EQ(std::u16string(buffer), u"peer");
  EXPECT_EQ(VekGetWindowText(mine, buffer, 16), 5);
  EXPECT_EQ(VekGetClassName(0, buffer, 16), 0);
  VekDestroyWindow(mine);
}

TEST(WindowCrossProcess, CopyDataRoundTripWithReply) {
  TestChild child;
  VekHwnd peer = StartPeer(child, "serve", "VekPeerClass", "roundtrip");
  ASSERT_NE(peer, 0u);
  std::vector<uint8_t> record(472);
  // The values step by 7 modulo 256, so index 37 holds 259 - 256 = 3. They repeat only after 256
  // bytes, which lets the hash notice lost or shifted data.
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7);
  intptr_t reply = 0;
  ASSERT_EQ(VekSendCopyData(peer, 0, 1, record.data(), 472, 5000, &reply), 1);
  EXPECT_EQ(static_cast<uint32_t>(reply), wndtest::Fnv1a(record.data(), 472));
  ASSERT_EQ(VekSendCopyData(peer, 0x1234567, 2, nullptr, 0, 5000, &reply), 1);
  EXPECT_EQ(reply, 0x1234567);  // the sender handle arrives as wparam

  // Exactly the largest payload a frame may carry. It must pass, and the same buffer with one more
  // byte must be refused.
  std::vector<uint8_t> largest(platform::wnd::kMaxFramePayload, 0x5a);
  ASSERT_EQ(VekSendCopyData(peer, 0, 1, largest.data(), largest.size(), 10000, &reply), 1);
  EXPECT_EQ(static_cast<uint32_t>(reply), wndtest::Fnv1a(largest.data(), largest.size()));
  largest.push_back(0);
  EXPECT_EQ(VekSendCopyData(peer, 0, 1, largest.data(), largest.size(), 1000, &reply), 0);
  // A size without data is refused, while the null pointer with size 0 above was accepted.
  EXPECT_EQ(VekSendCopyData(peer, 0, 1, nullptr, 4, 1000, &reply), 0);

  // A window that destroys itself while it handles the send still answers.
  ASSERT_EQ(VekSendCopyData(peer, 0, 5, nullptr, 0, 5000, &reply), 1);
  EXPECT_EQ(reply, 55);
  EXPECT_EQ(VekIsWindow(peer), 0);
  EXPECT_EQ(VekSendCopyData(peer, 0, 1, record.data(), 472, 1000, &reply), 0);
  // The peer ends when its input closes; exit code 0 shows that it got there without crashing.
  child.CloseInput();
  EXPECT_EQ(child.Wait(), 0);
}

TEST(WindowCrossProcess, SendsBackWhileWaitingDoNotDeadlock) {
  Recorder rec;
  VekHwnd mine = VekCreateWindow(u"VekNestClass", u"", Recorder::Proc, &rec);
  ASSERT_NE(mine, 0u);
  TestChild child;
  VekHwnd peer = StartPeer(child, "serve", "VekPeerClass", "nested");
  ASSERT_NE(peer, 0u);
  const char bytes[] = "echo me";
  intptr_t reply = 0;
  // The peer sends to our window before it answers; we serve it meanwhile.
  ASSERT_EQ(VekSendCopyData(peer, mine, 3, bytes, 7, 5000, &reply), 1);
  // The inner send to our window is answered with the hash of the 7 bytes, and the peer adds 1, so
  // this value shows that both replies were passed on.
  EXPECT_EQ(static_cast<uint32_t>(reply), wndtest::Fnv1a(bytes, 7) + 1);
  // Exactly one: the nested send must be neither lost nor delivered twice.
  ASSERT_EQ(rec.Count(VEK_WM_COPYDATA), 1u);
  EXPECT_EQ(rec.seen.back().bytes, "echo me");
  VekDestroyWindow(mine);
}

TEST(WindowCrossProcess, PostsReachTheOtherProcess) {
  Recorder rec;
  VekHwnd mine = VekCreateWindow(u"VekPostClass", u"", Recorder::Proc, &rec);
  ASSERT_NE(mine, 0u);
  TestChild child;
  VekHwnd peer = StartPeer(child, "serve", "VekPeerClass", "posts");
  ASSERT_NE(peer, 0u);
  ASSERT_EQ(VekPostMessage(peer, VEK_WM_USER + 1, 5, -6), 1);
  std::string line;
  ASSERT_TRUE(child.ReadLine(&line));
  // The child prints what its procedure received, so this also shows that a negative lparam keeps
  // its sign on the way.
  EXPECT_EQ(line, "posted 5 -6");

  const char bytes[] = "abc";
  intptr_t reply = 0;
  // Code 4 makes the peer post to the sender's window, here mine. The reply of 1 answers only the
  // send itself.
  ASSERT_EQ(VekSendCopyData(peer, mine, 4, bytes, 3, 5000, &reply), 1);
  EXPECT_EQ(reply, 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The post and the reply are separate messages, so the post may still be on its way when the
  // send returns.
  while (rec.Count(VEK_WM_USER + 5) == 0 && std::chrono::steady_clock::now() < deadline) {
    VekPumpMessages(1000);
  }
  ASSERT_EQ(rec.Count(VEK_WM_USER + 5), 1u);
  EXPECT_EQ(rec.seen.back().wparam, 3u);
  EXPECT_EQ(rec.seen.back().lparam, 77);
  VekDestroyWindow(mine);
}

TEST(WindowCrossProcess, UnansweredSendFailsAfterItsTimeout) {
  TestChild child;
  VekHwnd peer = StartPeer(child, "silent", "VekSilentClass", "");
  ASSERT_NE(peer, 0u);
  // The window exists, so the failure below comes from the missing answer and not from a missing
  // target.
  EXPECT_EQ(VekIsWindow(peer), 1);
  const char bytes[8] = {};
  // A marker value: a send that fails must leave the caller's reply untouched.
  intptr_t reply = 99;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VekSendCopyData(peer, 0, 1, bytes, 8, 1000, &reply), 0);
  auto took = std::chrono::steady_clock::now() - start;
  // The send may not give up early; the upper bound of 3 s leaves room for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_EQ(reply, 99);
}

TEST(WindowCrossProcess, UnansweredSendFailsInTimeAlsoWhenSignalsInterruptIt) {
  TestChild child;
  VekHwnd peer = StartPeer(child, "silent", "VekSilentClass", "");
  ASSERT_NE(peer, 0u);
  // Zeroed flags mean no SA_RESTART, so a signal makes a blocking call return with EINTR. A
  // handler is needed because SIGUSR1 would otherwise end the process.
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
  std::atomic<bool> done{false};
  int sent = -1;
  std::chrono::steady_clock::duration took{};
  // A thread without windows waits for the reply in a blocking read.
  std::thread sender([&] {
    const auto start = std::chrono::steady_clock::now();
    intptr_t reply = 0;
    sent = VekSendCopyData(peer, 0, 1, "x", 1, 1000, &reply);
    took = std::chrono::steady_clock::now() - start;
    done = true;
  });
  // A signal every 50 ms, for 5 s at most.
  for (int i = 0; i < 100 && !done; ++i) {
    // Aimed at the sending thread; a signal to the whole process could be taken by this one and
    // interrupt nothing.
    pthread_kill(sender.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  sender.join();
  EXPECT_EQ(sent, 0);
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  // A wait that began its full 1000 ms again after each interruption would last beyond the 5 s of
  // signals and miss this bound.
  EXPECT_LT(took, std::chrono::milliseconds(3000));
}

TEST(WindowCrossProcess, KilledOwnerLeavesNoWindowAndItsFilesGo) {
  TestChild child;
  VekHwnd peer = StartPeer(child, "serve", "VekDoomedClass", "doomed");
  ASSERT_NE(peer, 0u);
  ASSERT_EQ(VekIsWindow(peer), 1);
  ASSERT_TRUE(Exists(WindowFile(peer, "")));
  ASSERT_TRUE(Exists(WindowFile(peer, ".sock")));
  child.Kill();  // SIGKILL: the child removes nothing itself
  // The socket file outlives its owner. This must be checked before VekIsWindow, which removes the
  // files when it finds the owner dead.
  EXPECT_TRUE(Exists(WindowFile(peer, ".sock")));
  EXPECT_EQ(VekIsWindow(peer), 0);
  EXPECT_FALSE(Exists(WindowFile(peer, "")));
  EXPECT_FALSE(Exists(WindowFile(peer, ".sock")));
  EXPECT_EQ(VekFindWindow(u"VekDoomedClass", nullptr), 0u);
  intptr_t reply = 0;
  EXPECT_EQ(VekSendCopyData(peer, 0, 1, nullptr, 0, 1000, &reply), 0);
  EXPECT_EQ(VekPostMessage(peer, VEK_WM_USER, 0, 0), 0);
}

TEST(WindowCrossProcess, FindingADeadWindowRemovesItsFiles) {
  TestChild child;
  VekHwnd peer = StartPeer(child, "serve", "VekDoomedClass", "found dead");
  ASSERT_NE(peer, 0u);
  child.Kill();
  // No VekIsWindow call comes first, so the removal checked below is the work of the lookup alone.
  EXPECT_EQ(VekFindWindow(u"VekDoomedClass", nullptr), 0u);
  EXPECT_FALSE(Exists(WindowFile(peer, "")));
  EXPECT_FALSE(Exists(WindowFile(peer, ".sock")));
}

TEST(WindowFork, ChildThatExitsLeavesTheParentsWindowsServing) {
  Recorder rec;
  VekHwnd hwnd = VekCreateWindow(u"VekForkClass", u"", Recorder::Proc, &rec);
  ASSERT_NE(hwnd, 0u);
  // The child gets a copy of the parent's window state but does not own the window, and must not
  // take it down when it exits.
  const pid_t pid = fork();
  if (pid == 0) {
    // The child sees the parent's window once, as any other process does,
    // then exits through this thread's exit handlers, as a worker would.
    struct Count {
      VekHwnd wanted;
      int seen;
    } count{hwnd, 0};
    VekEnumWindows(
        [](VekHwnd h, void* ctx) {
          auto* c = static_cast<Count*>(ctx);
          // Counts how often the handle is listed; the child accepts only 1, so both a missing and
          // a doubled entry fail.
          c->seen += h == c->wanted;
          return 1;
        },
        &count);
    // std::exit runs the exit handlers, which _exit would skip, and those must leave the parent's
    // files alone. The result goes back as the exit code, since a failed expectation in the child
    // would not reach the parent's test result.
    std::exit(count.seen == 1 && VekIsWindow(hwnd) == 1 ? 0 : 3);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Exists(WindowFile(hwnd, "")));
  EXPECT_TRUE(Exists(WindowFile(hwnd, ".sock")));
  // Still served over its socket: a send from another thread is answered.
  std::atomic<int> sent{-1};
  // A send from this thread would be a direct call and would not touch the socket. The main thread
  // pumps until sent leaves -1, which happens on failure as well as on success.
  std::thread sender([&] {
    intptr_t reply = 0;
    sent = VekSendCopyData(hwnd, 0, 1, "x", 1, 2000, &reply);
  });
  while (sent < 0) VekPumpMessages(20);
  sender.join();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(rec.Count(VEK_WM_COPYDATA), 1u);
  VekDestroyWindow(hwnd);
}

TEST(WindowBadInput, ForeignFilesInTheWindowsFolderAreNoWindows) {
  // A FIFO and a short file where window descriptions would be.
  ASSERT_TRUE(platform::RuntimeSubdir("windows", nullptr));
  // These names have the form a real window's description would have, so the lookups do come
  // across them.
  const std::string fifo = WindowFile(0x00000101, "");
  const std::string junk = WindowFile(0x00000102, "");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(close(creat(junk.c_str(), 0600)), 0);
  EXPECT_EQ(VekIsWindow(0x00000101), 0);  // without blocking on the FIFO
  EXPECT_EQ(VekIsWindow(0x00000102), 0);
  // With neither class nor title given, any window would match, so 0 means that none is left. This
  // relies on no live window remaining in the folder.
  EXPECT_EQ(VekFindWindow(nullptr, nullptr), 0u);
  int visits = 0;
  // Returns 1 to continue, so every window offered would be counted.
  VekEnumWindows([](VekHwnd, void* ctx) { return ++*static_cast<int*>(ctx), 1; }, &visits);
  EXPECT_EQ(visits, 0);
}

// A valid send header, which the cases below spoil one field at a time. Everything not set here
// stays zero, including the reserved fields, which must be zero. The size is only announced; the
// caller appends the payload.
platform::wnd::FrameHeader SendHeader(VekHwnd target, uint32_t size) {
  platform::wnd::FrameHeader h{};
  h.magic = platform::wnd::kFrameMagic;
  h.kind = static_cast<uint16_t>(platform::wnd::FrameKind::kSend);
  h.sequence = 1;
  h.target = target;
  h.message = VEK_WM_COPYDATA;
  h.wparam = 1;
  h.size = size;
  return h;
}

// The header's bytes in memory are the wire format, so no field is converted on the way.
std::string Bytes(const platform::wnd::FrameHeader& h) {
  return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

TEST(WindowBadInput, BrokenFramesCostOnlyTheirConnection) {
  TestChild child;
  VekHwnd peer = StartPeer(child, "serve", "VekPeerClass", "bad input");
  ASSERT_NE(peer, 0u);
  using platform::wnd::FrameHeader;
  // Starts each case from a fresh valid header, so the one change made is the only reason for its
  // refusal.
  auto with = [&](auto change) {
    FrameHeader h = SendHeader(peer, 0);
    change(h);
    return Bytes(h);
  };
  // The first ten cases are wrong as they stand and must be dropped by the window. The last two
  // are only incomplete, for example 50 bytes of an announced 100; the window may rightly wait for
  // the rest, so the test hangs up instead.
  struct Case {
    const char* name;
    std::string bytes;
    bool peer_closes;  // the window drops the connection (else we hang up)
  } cases[] = {
      {"bad magic", with([](FrameHeader& h) { h.magic = 0x12345678; }), true},
      {"unknown kind", with([](FrameHeader& h) { h.kind = 9; }), true},
      {"reserved set", with([](FrameHeader& h) { h.reserved1 = 1; }), true},
      {"oversized", with([](FrameHeader& h) { h.size = (1u << 20) + 1; }), true},
      {"huge size", with([](FrameHeader& h) { h.size = 0xFFFFFFFFu; }), true},
      {"reply from a client", with([](FrameHeader& h) { h.kind = 2; }), true},
      {"posted copydata", with([](FrameHeader& h) { h.kind = 3; }), true},
      {"send of another message", with([](FrameHeader& h) { h.message = 1; }), true},
      {"other target", with([&](FrameHeader& h) { h.target = peer + 1; }), true},
      {"garbage", std::string(200, '\xff'), true},
      {"half a header", Bytes(SendHeader(peer, 0)).substr(0, 20), false},
      {"payload cut short", Bytes(SendHeader(peer, 100)) + std::string(50, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = WindowFile(peer, ".sock");
    // sun_path is a short fixed array, and the strict comparison leaves room for the NUL copied
    // with the path.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a SIGPIPE
    // that ends the test program.
    ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.bytes.size()));
    if (c.peer_closes) {
      pollfd p{fd, POLLIN, 0};
      // A closed connection also counts as readable, so this waits up to 10 s for the window to
      // hang up; recv returning 0 then marks the end of the stream.
      ASSERT_EQ(poll(&p, 1, 10000), 1);
      char reply[64];
      EXPECT_EQ(recv(fd, reply, sizeof reply, 0), 0);  // closed, nothing answered
    }
    close(fd);
    // The window goes on serving everyone else.
    const char bytes[] = "still there";
    intptr_t reply = 0;
    // Sent through the normal interface after every case, so a frame that harms the peer is
    // reported under the name of its own case.
    ASSERT_EQ(VekSendCopyData(peer, 0, 1, bytes, 11, 5000, &reply), 1);
    EXPECT_EQ(static_cast<uint32_t>(reply), wndtest::Fnv1a(bytes, 11));
  }
  child.CloseInput();
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
