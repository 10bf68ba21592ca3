/*
 * Maps the loopback calls onto Winsock, converting between SOCKET and the signed Socket handle and
 * starting the library on first use.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "loopback_socket.h"

namespace nettest::loopback {

namespace {

SOCKET Native(Socket s) { return static_cast<SOCKET>(s); }

// The static local runs WSAStartup once per process, even if threads arrive together, and keeps
// its result, so a failed start is not retried.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

Socket Listen(int* port) {
  // Starting Winsock here is enough, because the server's other sockets all come from a listener
  // made by this function.
  if (!StartWinsock()) return kNoSocket;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoSocket;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof(addr);
  // Port 0 asks the system for a free port, which getsockname then writes into addr.
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(s, 64) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    closesocket(s);
    return kNoSocket;
  }
  *port = ntohs(addr.sin_port);
  return static_cast<Socket>(s);
}

bool WaitReadable(Socket s, int timeout_ms) {
  WSAPOLLFD p{Native(s), POLLRDNORM, 0};
  // A time-out gives 0 and a failure a negative value, so both read as not ready.
  return WSAPoll(&p, 1, timeout_ms) > 0;
}

Socket Accept(Socket listener) {
  const SOCKET s = accept(Native(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
}

long Receive(Socket s, char* buffer, size_t size) {
  // Winsock takes an int length, so the size is capped at 1 GiB before the cast. A shorter read is
  // fine for callers that loop.
  return recv(Native(s), buffer, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
}

bool SendAll(Socket s, const char* data, size_t size) {
  while (size > 0) {
    // The same cap applies here, and the loop sends the rest: 2.5 GiB needs at least three calls.
    const int n = send(Native(s), data, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void Shutdown(Socket s) { shutdown(Native(s), SD_BOTH); }

void Close(Socket s) { closesocket(Native(s)); }

}  // namespace nettest::loopback
