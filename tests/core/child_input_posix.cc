/*
 * Polls descriptor 0 and the message descriptor together, so messages are served while no input is
 * there; ReadInput goes straight to read() and reports end and error alike as 0.
 */
#include <poll.h>
#include <unistd.h>

#include "child_input.h"
#include "tolvid/platform.h"

namespace childinput {

void WaitForInput() {
  const int message_fd = VekMessageFd();
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {message_fd, POLLIN, 0}};
    if (poll(fds, message_fd >= 0 ? 2 : 1, -1) < 0) continue;
    if (message_fd >= 0 && fds[1].revents != 0) VekPumpMessages(0);
    if (fds[0].revents != 0) return;
  }
}

size_t ReadInput(char* buffer, size_t size) {
  const ssize_t n = read(0, buffer, size);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace childinput
