#include "platform/window_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "platform/message_queue.h"
#include "platform/window_files.h"

namespace platform::wnd {
namespace {

constexpr size_t kMaxIdleConnections = 16;
// A post waits this long at most for room in a peer's socket buffer.
constexpr uint32_t kPostTimeoutMs = 1000;

int64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

enum class Wait { kReady, kTimeout, kFailed };

// Waits until fd has `events` or the deadline passes; meanwhile serves the
// sends that reach this thread's windows, so two threads or processes
// sending to each other never deadlock.
Wait WaitFor(int fd, short events, int64_t deadline_ms) {
  for (;;) {
    MessageQueue* queue = MessageQueue::ExistingForThisThread();
    pollfd fds[2] = {{fd, events, 0}, {queue != nullptr ? queue->sends_fd() : -1, POLLIN, 0}};
    int64_t left = deadline_ms - MonotonicMs();
    if (left < 0) left = 0;
    int n = poll(fds, queue != nullptr ? 2 : 1, static_cast<int>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::kFailed;
    }
    if (fds[0].revents != 0) return Wait::kReady;
    if (n > 0 && queue != nullptr && (fds[1].revents & POLLIN)) {
      queue->ServeSends();
      continue;
    }
    if (MonotonicMs() >= deadline_ms) return Wait::kTimeout;
  }
}

// Writes all of the iovecs before the deadline. *started tells whether any
// byte left, so a failure on a reused connection can be retried safely.
Wait WriteAll(int fd, iovec* iov, int count, int64_t deadline_ms, bool* started) {
  *started = false;
  while (count > 0) {
    msghdr message{};
    message.msg_iov = iov;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Wait::kFailed;
      Wait w = WaitFor(fd, POLLOUT, deadline_ms);
      if (w != Wait::kReady) return w;
      continue;
    }
    *started = true;
    size_t written = static_cast<size_t>(n);
    while (count > 0 && written >= iov->iov_len) {
      written -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + written;
      iov->iov_len -= written;
    }
  }
  return Wait::kReady;
}

}  // namespace

WindowClient& WindowClient::ForThisThread() {
  thread_local WindowClient client;
  return client;
}

WindowClient::Link WindowClient::Take(VekHwnd target, uint32_t timeout_ms) {
  for (size_t i = idle_.size(); i-- > 0;) {
    if (idle_[i].target == target) {
      Link link = std::move(idle_[i]);
      idle_.erase(idle_.begin() + static_cast<ptrdiff_t>(i));
      link.fresh = false;
      return link;
    }
  }
  Link link;
  link.target = target;
  link.fd = WindowFiles::Connect(target, timeout_ms);
  link.fresh = true;
  return link;
}

void WindowClient::Keep(Link link) {
  if (idle_.size() >= kMaxIdleConnections) idle_.erase(idle_.begin());
  idle_.push_back(std::move(link));
}

bool WindowClient::ReadReply(Link& link, uint32_t timeout_ms, int64_t deadline_ms,
                             FrameHeader* reply) {
  const int fd = link.fd.get();
  char* into = reinterpret_cast<char*>(reply);
  size_t got = 0;
  if (MessageQueue::ExistingForThisThread() == nullptr) {
    // Nothing to serve on this thread: block in recv under a receive time
    // limit, set again only when it changes. An interrupted or early wake
    // waits on for what is left until the deadline, not a whole limit again.
    auto limit_to = [&](uint32_t ms) {
      if (ms == 0) ms = 1;
      if (link.receive_timeout_ms == ms) return true;
      timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
      if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return false;
      link.receive_timeout_ms = ms;
      return true;
    };
    if (!limit_to(timeout_ms)) return false;
    while (got < sizeof *reply) {
      ssize_t n = recv(fd, into + got, sizeof *reply - got, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        const int64_t left = deadline_ms - MonotonicMs();
        if (left <= 0) return false;
        if (!limit_to(static_cast<uint32_t>(left))) return false;
        continue;
      }
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  while (got < sizeof *reply) {
    Wait w = WaitFor(fd, POLLIN, deadline_ms);
    if (w != Wait::kReady) return false;
    ssize_t n = recv(fd, into + got, sizeof *reply - got, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool WindowClient::Send(VekHwnd target, VekHwnd from, uintptr_t code, const void* data,
                        uint32_t size, uint32_t timeout_ms, intptr_t* result) {
  if (size > kMaxFramePayload || (size > 0 && data == nullptr)) return false;
  const int64_t deadline = MonotonicMs() + timeout_ms;
  FrameHeader header{};
  header.magic = kFrameMagic;
  header.kind = static_cast<uint16_t>(FrameKind::kSend);
  header.sequence = next_sequence_++;
  header.target = target;
  header.from = from;
  header.message = VEK_WM_COPYDATA;
  header.wparam = code;
  header.size = size;

  // A cached connection may have been closed by the peer since its last
  // use; when nothing of the frame got through, one fresh connection is
  // tried.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int64_t left = deadline - MonotonicMs();
    Link link = Take(target, static_cast<uint32_t>(left > 0 ? left : 0));
    if (!link.fd.valid()) return false;
    iovec iov[2] = {{&header, sizeof header}, {const_cast<void*>(data), size}};
    bool started = false;
    Wait wrote = WriteAll(link.fd.get(), iov, size > 0 ? 2 : 1, deadline, &started);
    if (wrote == Wait::kFailed && !started && !link.fresh) continue;
    if (wrote != Wait::kReady) return false;

    // On failure the connection is dropped, and a late reply with it.
    FrameHeader reply;
    if (!ReadReply(link, timeout_ms, deadline, &reply)) return false;
    if (!IsValidHeader(reply) || reply.kind != static_cast<uint16_t>(FrameKind::kReply) ||
        reply.sequence != header.sequence || reply.target != target) {
      return false;
    }
    if (result != nullptr) *result = static_cast<intptr_t>(reply.lparam);
    Keep(std::move(link));
    return true;
  }
  return false;
}

bool WindowClient::Post(VekHwnd target, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  const int64_t deadline = MonotonicMs() + kPostTimeoutMs;
  FrameHeader header{};
  header.magic = kFrameMagic;
  header.kind = static_cast<uint16_t>(FrameKind::kPost);
  header.target = target;
  header.message = message;
  header.wparam = wparam;
  header.lparam = lparam;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Link link = Take(target, kPostTimeoutMs);
    if (!link.fd.valid()) return false;
    iovec iov[1] = {{&header, sizeof header}};
    bool started = false;
    Wait wrote = WriteAll(link.fd.get(), iov, 1, deadline, &started);
    if (wrote == Wait::kFailed && !started && !link.fresh) continue;
    if (wrote != Wait::kReady) return false;
    Keep(std::move(link));
    return true;
  }
  return false;
}

}  // namespace platform::wnd
