// Window message costs against the bare kernel mechanisms under them,
// measured in the same run:
//   copydata_roundtrip: a 472-byte WM_COPYDATA send with its reply to a
//     window of another process, against a 472-byte request with an 8-byte
//     reply over a connected Unix-domain socket to a blocking echo process.
//   post_and_pump: posting a message and dispatching it on one thread,
//     against writing and reading an eventfd.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ratio.h"
#include "tolvid/platform.h"

namespace {

// Forks two peer processes, then times four loops in the parent, two through the window API and
// two on plain kernel calls. The folder and socket path are set before the forks, because the
// children inherit them and the parent's lookups depend on the same values. The socket also
// listens before the forks, so a connect can queue before the raw peer reaches accept. After the
// run the parent kills and reaps both children, then removes the folder.
constexpr size_t kRecordSize = 472;
constexpr char16_t kPeerClass[] = u"VekBenchPeer";

std::string g_raw_path;
pid_t g_children[2] = {-1, -1};

// Replies with the received size, which lets the sender check that all 472 bytes arrived. The
// message test must precede the cast, since lparam is a VekCopyData pointer only for
// VEK_WM_COPYDATA.
intptr_t PeerProc(VekHwnd, uint32_t msg, uintptr_t, intptr_t lparam, void*) {
  if (msg != VEK_WM_COPYDATA) return 0;
  return static_cast<intptr_t>(reinterpret_cast<const VekCopyData*>(lparam)->size);
}

// Loops because a stream may deliver less than asked: 472 bytes arriving as 300 and 172 take two
// passes. End of stream or any error gives false, with the bytes read so far left in data.
bool ReadFull(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFull(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The creating thread owns the window, so this same thread has to pump. The -1 timeout blocks
// until a message is due.
[[noreturn]] void RunWindowPeer() {
  if (VekCreateWindow(kPeerClass, u"", PeerProc, nullptr) == 0) _exit(1);
  for (;;) VekPumpMessages(-1);
}

// The floor's server: a blocking read of each request, a write of its reply.
[[noreturn]] void RunRawPeer(int listener) {
  // Serves one connection at a time. When the benchmark closes its end, ReadFull returns false and
  // the loop goes back to accept for the next run's connection.
  for (;;) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    char request[kRecordSize];
    while (ReadFull(fd, request, sizeof request)) {
      int64_t reply = sizeof request;
      if (!WriteFull(fd, &reply, sizeof reply)) break;
    }
    close(fd);
  }
}

pid_t StartChild(void (*run)(int), int arg) {
  pid_t pid = fork();
  if (pid == 0) {
    // Both peers loop forever, so the kernel must end them if the parent dies before its own
    // clean-up. The setting is not inherited across fork and has to be made in the child.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    run(arg);
    _exit(0);
  }
  return pid;
}

sockaddr_un RawAddress() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Cut to the size of sun_path and NUL-terminated; the path used here is 29 characters long, well
  // within it.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", g_raw_path.c_str());
  return address;
}

void BM_CopyDataRoundTrip(benchmark::State& state) {
  VekHwnd peer = 0;
  // The peer may still be creating its window, so the search retries up to 5000 times, 1 ms apart,
  // before giving up.
  for (int i = 0; i < 5000 && peer == 0; ++i) {
    peer = VekFindWindow(kPeerClass, nullptr);
    if (peer == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (peer == 0) {
    state.SkipWithError("no peer window");
    return;
  }
  char record[kRecordSize];
  std::memset(record, 0x5a, sizeof record);
  for (auto _ : state) {
    intptr_t reply = 0;
    if (!VekSendCopyData(peer, 0, 1, record, sizeof record, 5000, &reply) ||
        reply != static_cast<intptr_t>(kRecordSize)) {
      state.SkipWithError("send failed");
      return;
    }
  }
}

void BM_RawSocketRoundTrip(benchmark::State& state) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = RawAddress();
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    state.SkipWithError("no raw peer");
    close(fd);
    return;
  }
  char record[kRecordSize];
  std::memset(record, 0x5a, sizeof record);
  for (auto _ : state) {
    int64_t reply = 0;
    if (!WriteFull(fd, record, sizeof record) || !ReadFull(fd, &reply, sizeof reply)) {
      state.SkipWithError("raw round trip failed");
      break;
    }
  }
  close(fd);
}

int g_dispatched = 0;
// Returns 0 for VEK_WM_CREATE too; -1 there would make VekCreateWindow fail.
intptr_t CountProc(VekHwnd, uint32_t msg, uintptr_t, intptr_t, void*) {
  if (msg == VEK_WM_USER) ++g_dispatched;
  return 0;
}

void BM_PostAndPump(benchmark::State& state) {
  VekHwnd hwnd = VekCreateWindow(u"VekBenchLocal", u"", CountProc, nullptr);
  if (hwnd == 0) {
    state.SkipWithError("no window");
    return;
  }
  for (auto _ : state) {
    VekPostMessage(hwnd, VEK_WM_USER, 1, 2);
    // A zero timeout is enough because this thread has just queued the message itself.
    if (VekPumpMessages(0) != 1) {
      state.SkipWithError("nothing dispatched");
      break;
    }
  }
  VekDestroyWindow(hwnd);
}

void BM_EventfdWriteRead(benchmark::State& state) {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (auto _ : state) {
    uint64_t value = 1;
    // The write adds 1 to the counter and the read resets it to 0, so every iteration starts
    // alike. With EFD_NONBLOCK an empty counter fails the read instead of hanging it.
    if (write(fd, &value, sizeof value) != sizeof value ||
        read(fd, &value, sizeof value) != sizeof value) {
      state.SkipWithError("eventfd failed");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  // A runtime folder of the run's own, so no real window is disturbed.
  char pattern[] = "/tmp/vekbench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern;
  setenv("VEK_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
  g_raw_path = root + "/raw.sock";

  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = RawAddress();
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4) != 0) {
    return 1;
  }
  // Forked before any thread or window exists in this process.
  g_children[0] = StartChild([](int) { RunWindowPeer(); }, 0);
  g_children[1] = StartChild([](int fd) { RunRawPeer(fd); }, listener);
  // The raw peer keeps its inherited copy, so the socket goes on listening.
  close(listener);

  // Short rounds, many of them: the pairs sit close together in time.
  const auto round = [](benchmark::internal::Benchmark* b) { b->MinTime(0.2); };
  vekbench::AddRounds({{"BM_RawSocketRoundTrip", BM_RawSocketRoundTrip, round},
                       {"BM_CopyDataRoundTrip", BM_CopyDataRoundTrip, round}},
                      15);
  vekbench::AddRounds({{"BM_EventfdWriteRead", BM_EventfdWriteRead, round},
                       {"BM_PostAndPump", BM_PostAndPump, round}},
                      15);
  vekbench::AddRatio("copydata_roundtrip", "BM_CopyDataRoundTrip", "BM_RawSocketRoundTrip", 1.5);
  vekbench::AddRatio("post_and_pump", "BM_PostAndPump", "BM_EventfdWriteRead", 3.0);
  int rc = vekbench::Main(argc, argv);

  for (pid_t child : g_children) {
    // A failed fork leaves -1 here, and kill with -1 would signal every process the user may
    // signal.
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  std::error_code ec;
  // The error_code overload reports failure without throwing, so the benchmark's exit code is
  // still returned.
  std::filesystem::remove_all(root, ec);
  return rc;
}
