// The login service as a process of its own, driven through the library's
// exports as a suite program would: it starts the service with the login
// manager's command 727 for "tolv", prints "ready <result>", and serves the
// service window until its input closes.
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "tolvid/platform.h"
#include "tolvid/tolvid.h"

int main() {
  tolvid::IVekLoginMgr* manager = CreateVekLoginMgr();
  if (manager == nullptr) return 1;
  std::printf("ready %d\n", manager->Command(u"tolv", 727, nullptr, 0, 0));
  std::fflush(stdout);
  const int message_fd = VekMessageFd();
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {message_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) VekPumpMessages(0);
    if (fds[0].revents == 0) continue;
    char buffer[256];
    if (read(0, buffer, sizeof buffer) <= 0) return 0;
  }
}
