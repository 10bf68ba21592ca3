// A small HTTP server on a loopback port whose replies the test chooses: a
// body (with "{guid}" replaced by the request's guid parameter), an HTTP
// status, a stall, a body cut short, or a very large body. One request per
// connection. It runs on plain sockets, so no library in the test process
// changes its signal handling.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

struct CannedRequest {
  std::string method;
  std::string target;  // path and query
  std::string headers;
  std::string body;
  // The value of a query parameter as sent (not decoded), or "".
  std::string Param(const std::string& name) const;
};

struct CannedReply {
  enum class Mode { kNormal, kStall, kCutShort, kHuge };
  Mode mode = Mode::kNormal;
  int status = 200;
  std::string body;
  uint64_t huge_bytes = 0;  // kHuge: bytes of '[' sent as the body
};

class CannedHttpServer {
 public:
  using Handler = std::function<CannedReply(const CannedRequest&)>;

  CannedHttpServer() = default;
  ~CannedHttpServer();
  CannedHttpServer(const CannedHttpServer&) = delete;
  CannedHttpServer& operator=(const CannedHttpServer&) = delete;

  // Listens on 127.0.0.1 at a free port; false on failure.
  bool Start(Handler handler);
  // Closes every connection (stalled ones too) and joins the threads.
  void Stop();

  int port() const { return port_; }
  std::string host_port() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<CannedRequest> requests();

 private:
  void AcceptLoop();
  void Serve(std::intptr_t fd);

  Handler handler_;
  std::intptr_t listen_fd_ = -1;  // sockets of loopback_socket.h
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::mutex lock_;
  std::condition_variable stop_signal_;
  std::vector<std::thread> workers_;
  std::vector<std::intptr_t> open_fds_;
  std::vector<CannedRequest> requests_;
};

}  // namespace nettest
