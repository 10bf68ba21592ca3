// The few socket calls of the canned HTTP server, over each system's socket
// API (loopback_socket_posix.cc, loopback_socket_win32.cc). A socket is an
// integer handle; kNoSocket is none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nettest::loopback {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A listening socket on 127.0.0.1 at a free port (set in `port`).
Socket Listen(int* port);
// Waits up to `timeout_ms` for `s` to be readable (a connection to accept).
bool WaitReadable(Socket s, int timeout_ms);
// The next connection of a listening socket, or kNoSocket.
Socket Accept(Socket listener);
// recv(): bytes read, 0 at the end, < 0 on an error.
long Receive(Socket s, char* buffer, size_t size);
// Sends all of `data`; false when the peer is gone.
bool SendAll(Socket s, const char* data, size_t size);
// Ends both directions, so a blocked receive returns.
void Shutdown(Socket s);
void Close(Socket s);

}  // namespace nettest::loopback
