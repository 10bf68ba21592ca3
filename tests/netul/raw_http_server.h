// A small HTTP/1.1 server on a loopback port, written over raw sockets so the
// tests control every byte of a reply (partial bodies, stalls, closes, huge
// bodies) and the process keeps its default SIGPIPE disposition. One thread
// accepts; each connection has its own thread and serves keep-alive requests
// until the client or a reply closes it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vektest {

// One request as the server read it.
struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connection = 0;  // 1 for the first connection accepted, 2 for the next, ...

  // The value of the first header of that name (any letter case), or "".
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

// What the server does with a request.
struct ServerReply {
  std::string bytes;                   // written as they stand
  std::chrono::milliseconds delay{0};  // waited before writing
  bool close = false;                  // close the connection after writing
  bool stall = false;                  // after writing, hold the connection until Stop()

  // A complete reply with Content-Length; `extra_headers` are whole lines
  // ending in "\r\n".
  static ServerReply Http(int status, const std::string& body,
                          const std::string& extra_headers = "");
};

class RawHttpServer {
 public:
  using Handler = std::function<ServerReply(const ReceivedRequest&)>;

  // Listens on 127.0.0.1 at a free port; `handler` runs on connection threads.
  explicit RawHttpServer(Handler handler);
  // Stops as Stop() does.
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::u16string Url(const std::string& path) const;

  // Every request read so far, in arrival order.
  std::vector<ReceivedRequest> Requests() const;
  // Connections accepted so far.
  int Connections() const;
  // Waits until `count` requests have been read; false after `limit`.
  bool WaitForRequests(size_t count,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

  // Ends stalls and delays, closes every connection and joins every thread.
  void Stop();

 private:
  void AcceptLoop();
  void Serve(int fd, int connection);
  bool Wait(std::chrono::milliseconds delay);  // false when stopping

  Handler handler_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;  // a request was read
  std::condition_variable stopped_;  // Stop() began
  bool stopping_ = false;
  int connections_ = 0;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::vector<ReceivedRequest> requests_;
};

// A loopback port on which nothing listens (connections are refused).
uint16_t ClosedPort();

}  // namespace vektest
