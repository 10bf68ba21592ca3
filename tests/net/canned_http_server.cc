/*
 * Accepts loopback connections on one thread and answers each on a worker thread, which reads one
 * request, asks the test's handler for a reply and sends it in the chosen mode. The request is
 * logged before any reply bytes go out, so a client that has its answer will find the request in
 * requests(). One mutex guards the log, the worker list and the open sockets, while the stop flag
 * is atomic because loops read it without that mutex. Stopping goes in a fixed order: accept
 * thread, open connections, workers, listening socket.
 */
#include "canned_http_server.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "loopback_socket.h"

namespace nettest {
namespace {

std::string ReplaceGuid(std::string body, const std::string& guid) {
  const std::string marker = "{guid}";
  // The search resumes behind the inserted text, so a guid that itself contains the marker cannot
  // make this loop endless.
  for (size_t at = body.find(marker); at != std::string::npos; at = body.find(marker, at)) {
    body.replace(at, marker.size(), guid);
    at += guid.size();
  }
  return body;
}

std::string Head(int status, uint64_t length) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" +
         "Connection: close\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

}  // namespace

std::string CannedRequest::Param(const std::string& name) const {
  size_t q = target.find('?');
  if (q == std::string::npos) return {};
  // The added '&' lets the first parameter match like later ones and keeps a name from matching
  // the tail of a longer one: in "/a?xguid=1&guid=7", "guid" finds "&guid=" at 8 and reads "7"
  // from 14.
  std::string query = "&" + target.substr(q + 1);
  size_t at = query.find("&" + name + "=");
  if (at == std::string::npos) return {};
  size_t start = at + name.size() + 2;
  size_t end = query.find('&', start);
  return query.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

CannedHttpServer::~CannedHttpServer() { Stop(); }

bool CannedHttpServer::Start(Handler handler) {
  // Set before the accept thread exists. Workers call it without the lock and possibly at the same
  // time, so a handler with shared state must guard it.
  handler_ = std::move(handler);
  stopping_.store(false);
  listen_fd_ = loopback::Listen(&port_);
  if (listen_fd_ == loopback::kNoSocket) return false;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void CannedHttpServer::Stop() {
  // True after a failed Start() or an earlier Stop(), so the destructor may call this again.
  if (listen_fd_ == loopback::kNoSocket) return;
  stopping_.store(true);
  loopback::Shutdown(listen_fd_);
  // Joined first, so no worker or socket can be added while the lists are worked through below.
  if (accept_thread_.joinable()) accept_thread_.join();
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Only shut down here, since each worker closes its own socket. Notifying under the lock means
    // a stalling worker has either seen the flag or is already waiting.
    for (const loopback::Socket fd : open_fds_) loopback::Shutdown(fd);
    stop_signal_.notify_all();
  }
  // The lock is released by now because each worker takes it once more before it ends.
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  loopback::Close(listen_fd_);
  listen_fd_ = loopback::kNoSocket;
}

std::vector<CannedRequest> CannedHttpServer::requests() {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

void CannedHttpServer::AcceptLoop() {
  while (!stopping_.load()) {
    // The time limit makes the loop look at the stop flag again even when no client connects.
    if (!loopback::WaitReadable(listen_fd_, 100)) continue;
    const loopback::Socket fd = loopback::Accept(listen_fd_);
    if (fd == loopback::kNoSocket) continue;
    std::lock_guard<std::mutex> hold(lock_);
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void CannedHttpServer::Serve(std::intptr_t fd) {
  std::string data;
  char buffer[8192];
  size_t head_end = std::string::npos;
  // The head may arrive in pieces. If its end is not found within about 1 MiB, or the client
  // closes early, the connection is closed with no reply and no log entry.
  while (head_end == std::string::npos && data.size() < (1u << 20)) {
    const long n = loopback::Receive(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
    head_end = data.find("\r\n\r\n");
  }
  CannedReply reply;
  if (head_end != std::string::npos) {
    CannedRequest request;
    std::string line = data.substr(0, data.find("\r\n"));
    size_t sp1 = line.find(' ');
    size_t sp2 = line.find(' ', sp1 + 1);
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    request.headers = data.substr(0, head_end);
    size_t length = 0;
    std::string lower = request.headers;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    size_t cl = lower.find("content-length:");
    // 15 is the length of "content-length:", and strtoul skips the blank after it. Without the
    // header the length stays 0 and no further body is awaited.
    if (cl != std::string::npos) length = std::strtoul(lower.c_str() + cl + 15, nullptr, 10);
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
      const long n = loopback::Receive(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      request.body.append(buffer, static_cast<size_t>(n));
    }
    reply = handler_(request);
    std::string body = ReplaceGuid(reply.body, request.Param("guid"));
    {
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back(request);
    }
    switch (reply.mode) {
      case CannedReply::Mode::kNormal: {
        std::string whole = Head(reply.status, body.size()) + body;
        loopback::SendAll(fd, whole.data(), whole.size());
        break;
      }
      case CannedReply::Mode::kCutShort: {
        // Announces 100 bytes more than follow: a body of 20 bytes is declared as 120, and the
        // close below cuts it off.
        std::string whole = Head(reply.status, body.size() + 100) + body;
        loopback::SendAll(fd, whole.data(), whole.size());
        break;
      }
      case CannedReply::Mode::kHuge: {
        std::string head = Head(reply.status, reply.huge_bytes);
        if (!loopback::SendAll(fd, head.data(), head.size())) break;
        std::string chunk(1 << 16, '[');
        // Sent in pieces of 64 KiB, so 100000 bytes go as 65536 and 34464. Checking the flag lets
        // Stop() end a long transfer.
        for (uint64_t sent = 0; sent < reply.huge_bytes && !stopping_.load();) {
          size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), reply.huge_bytes - sent));
          if (!loopback::SendAll(fd, chunk.data(), n)) break;
          sent += n;
        }
        break;
      }
      case CannedReply::Mode::kStall: {
        std::unique_lock<std::mutex> hold(lock_);
        // Waiting releases the lock, so other workers go on while this client gets no bytes until
        // Stop().
        stop_signal_.wait(hold, [this] { return stopping_.load(); });
        break;
      }
    }
  }
  std::lock_guard<std::mutex> hold(lock_);
  // Removal and close share one lock, so Stop() cannot shut down a handle number that the system
  // has already given to another socket.
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  loopback::Close(fd);
}

}  // namespace nettest
