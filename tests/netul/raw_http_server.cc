/*
 * Scripted HTTP server for tests, one thread per connection. The constructor binds a loopback
 * socket and starts the accept loop, which hands each accepted connection to a worker. A worker
 * buffers bytes until a head and its body are complete, records the request, asks the handler for
 * a reply, then waits, sends, stalls or closes as that reply says. A single mutex guards the
 * request list, connection count, open descriptors and stop flag; two condition variables announce
 * new requests and the stop. Shutting down relies on waking blocked threads before joining them.
 */
#include "raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vektest {
namespace {

// Checked before each read while the head is incomplete, so the buffer can overshoot this by up to
// one chunk.
constexpr size_t kMaxHead = 1 << 20;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; a short
    // write continues from `sent`.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Parses the head of a request; false when it is malformed.
bool ParseHead(const std::string& head, ReceivedRequest* request) {
  size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  size_t sp1 = first.find(' ');
  // For "GET /a HTTP/1.1", sp1 is 3 and sp2 is 6, giving method "GET" and target "/a".
  size_t sp2 = first.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
  request->method = first.substr(0, sp1);
  request->target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t pos = line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    // The caller cuts the head before its blank line, so the last header has no CRLF of its own.
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    request->headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return true;
}

}  // namespace

std::string ReceivedRequest::Header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (SameNoCase(n, name)) return v;
  }
  return "";
}

bool ReceivedRequest::HasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (SameNoCase(header.first, name)) return true;
  }
  return false;
}

// Http(200, "ok") yields "HTTP/1.1 200 Status", "Content-Length: 2", a blank line and "ok".
ServerReply ServerReply::Http(int status, const std::string& body,
                              const std::string& extra_headers) {
  ServerReply reply;
  reply.bytes = "HTTP/1.1 " + std::to_string(status) +
                " Status\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                extra_headers + "\r\n" + body;
  return reply;
}

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Zeroing leaves the port at 0, which lets the kernel choose a free one; getsockname then reads
  // it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, SOMAXCONN) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    // A throwing constructor skips the destructor, hence the explicit close first.
    throw std::runtime_error("bind/listen");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, since the loop needs a listening socket and a joinable thread must not be
  // destroyed by a throw.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

RawHttpServer::~RawHttpServer() { Stop(); }

std::u16string RawHttpServer::Url(const std::string& path) const {
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  // Widens byte by byte, so `path` must be ASCII.
  return std::u16string(url.begin(), url.end());
}

std::vector<ReceivedRequest> RawHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int RawHttpServer::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool RawHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

// Repeated calls return at once. Must not be called from the handler, whose thread would be
// joining itself. The lock is dropped before joining because workers need it to finish.
void RawHttpServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // Only shuts down, which wakes blocked recv and send calls; the worker still owns the close.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Once the acceptor has ended, nothing appends to workers_, so the loop below needs no lock, and
  // no accept can still be using listen_fd_.
  acceptor_.join();
  ::close(listen_fd_);
  for (std::thread& worker : workers_) worker.join();
}

bool RawHttpServer::Wait(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (delay.count() == 0) return !stopping_;
  stopped_.wait_for(lock, delay, [&] { return stopping_; });
  return !stopping_;
}

void RawHttpServer::AcceptLoop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked under the lock, so a connection accepted during Stop() is never registered after the
    // shutdown pass.
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE) continue;
      return;
    }
    open_fds_.push_back(fd);
    int connection = ++connections_;
    // Finished threads stay in the list until Stop() joins them.
    workers_.emplace_back([this, fd, connection] { Serve(fd, connection); });
  }
}

void RawHttpServer::Serve(int fd, int connection) {
  // Outlives a single request, so bytes read past one body start the next head.
  std::string buffer;
  char chunk[65536];
  // Appends what the peer sends next; false once the connection is closed.
  auto receive = [&] {
    for (;;) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(n));
      return true;
    }
  };
  for (bool open = true; open;) {
    size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos && buffer.size() < kMaxHead) {
      if (!(open = receive())) break;
    }
    if (!open || head_end == std::string::npos) break;
    ReceivedRequest request;
    request.connection = connection;
    if (!ParseHead(buffer.substr(0, head_end), &request)) break;
    // strtoul returns 0 when it finds no digits, so a request without this header gets an empty
    // body.
    size_t body_length = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
    buffer.erase(0, head_end + 4);
    while (buffer.size() < body_length) {
      if (!(open = receive())) break;
    }
    if (!open) break;
    request.body = buffer.substr(0, body_length);
    buffer.erase(0, body_length);
    bool client_closes = SameNoCase(request.Header("Connection"), "close");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the handler runs, so WaitForRequests can return while the reply is still
      // pending.
      requests_.push_back(request);
    }
    arrived_.notify_all();

    // Called without the lock, so a handler may use Requests(); handlers of different connections
    // can run concurrently.
    ServerReply reply = handler_(request);
    if (!Wait(reply.delay)) break;
    if (!SendAll(fd, reply.bytes)) break;
    if (reply.stall) {
      std::unique_lock<std::mutex> lock(mutex_);
      stopped_.wait(lock, [&] { return stopping_; });
      break;
    }
    if (reply.close || client_closes) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Removal and close share one lock, so Stop() cannot shut down a descriptor number that has been
  // reused.
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
}

uint16_t ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace vektest
