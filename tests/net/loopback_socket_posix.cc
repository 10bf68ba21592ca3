/*
 * Maps the loopback calls onto POSIX sockets, whose int descriptors are widened to Socket and
 * narrowed again at each call.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_socket.h"

namespace nettest::loopback {

Socket Listen(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  // The port in addr is still 0, so bind picks a free one, and getsockname then overwrites addr
  // with the real number.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return kNoSocket;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

bool WaitReadable(Socket s, int timeout_ms) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  // An error or hang-up on the socket also counts as ready, so Accept() can still return
  // kNoSocket.
  return poll(&p, 1, timeout_ms) > 0;
}

Socket Accept(Socket listener) {
  const int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : fd;
}

long Receive(Socket s, char* buffer, size_t size) {
  return static_cast<long>(recv(static_cast<int>(s), buffer, size, 0));
}

bool SendAll(Socket s, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could end
    // the test process. A send may take only part of the data, hence the loop.
    const ssize_t n = send(static_cast<int>(s), data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void Shutdown(Socket s) { shutdown(static_cast<int>(s), SHUT_RDWR); }

void Close(Socket s) { close(static_cast<int>(s)); }

}  // namespace nettest::loopback
