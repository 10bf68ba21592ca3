// A window in a process of its own, for the cross-process window tests.
//
//   child_wnd_peer serve <class> <title>   pumps (through VekMessageFd)
//   child_wnd_peer silent <class> <title>  never pumps
//
// Prints "ready <handle>" once the window exists and exits when its input
// closes. WM_COPYDATA codes: 1 answers FNV-1a of the bytes; 2 answers the
// sender handle; 3 sends the bytes back to the sender with code 1 and
// answers that reply + 1 (-1 when it failed); 4 posts WM_USER + 5 (wparam:
// size, lparam: 77) to the sender and answers the post's result; 5
// destroys the window and answers 55. A posted
// WM_USER + 1 prints "posted <wparam> <lparam>".
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tolvid/platform.h"
#include "wnd_test_child.h"

namespace {

intptr_t PeerProc(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam, void*) {
  if (msg == VEK_WM_USER + 1) {
    std::printf("posted %lu %ld\n", static_cast<unsigned long>(wparam), static_cast<long>(lparam));
    std::fflush(stdout);
    return 0;
  }
  if (msg != VEK_WM_COPYDATA) return 0;
  const auto* copy = reinterpret_cast<const VekCopyData*>(lparam);
  switch (copy->code) {
    case 1:
      return wndtest::Fnv1a(copy->data, copy->size);
    case 2:
      return static_cast<intptr_t>(wparam);
    case 3: {
      intptr_t reply = 0;
      if (!VekSendCopyData(static_cast<VekHwnd>(wparam), 0, 1, copy->data, copy->size, 5000,
                           &reply)) {
        return -1;
      }
      return reply + 1;
    }
    case 4:
      return VekPostMessage(static_cast<VekHwnd>(wparam), VEK_WM_USER + 5, copy->size, 77);
    case 5:
      VekDestroyWindow(hwnd);
      return 55;
    default:
      return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string mode = argv[1];
  VekHwnd hwnd = VekCreateWindow(wndtest::Wide(argv[2]).c_str(), wndtest::Wide(argv[3]).c_str(),
                                 PeerProc, nullptr);
  if (hwnd == 0) return 3;
  std::printf("ready %u\n", hwnd);
  std::fflush(stdout);
  if (mode == "silent") {
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
  }
  // A host loop of its own around VekMessageFd, as a host program has.
  pollfd fds[2] = {{0, POLLIN, 0}, {VekMessageFd(), POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) VekPumpMessages(0);
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char c;
      if (read(0, &c, 1) <= 0) break;
    }
  }
  VekDestroyWindow(hwnd);
  return 0;
}
