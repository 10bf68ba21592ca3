/*
 * Sends framed window messages over stream sockets and, for a send, brings back the reply. Send
 * and Post each fill in a header, get a connection from Take, write it with WriteAll and return
 * the connection through Keep once the exchange succeeds. Waits for buffer space and for the reply
 * go through WaitFor, which serves this thread's incoming sends meanwhile. A connection in use is
 * therefore out of the cache, and every failure path drops it instead of keeping it.
 */
#include "platform/window_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "platform/message_frame.h"
#include "platform/message_queue.h"
#include "platform/window_files.h"

namespace platform::wnd {
namespace {

constexpr size_t kMaxIdleConnections = 16;
// A post waits this long at most for room in a peer's socket buffer.
constexpr uint32_t kPostTimeoutMs = 1000;

// The monotonic clock keeps deadlines unaffected by changes to the system time. For example, 2 s
// and 345678901 ns give 2345.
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
    // Recomputed each round, so a signal or a served send doesn't extend the wait: with 800 ms
    // left, serving for 300 ms leaves 500. Past the deadline, a zero timeout still polls once.
    int64_t left = deadline_ms - MonotonicMs();
    if (left < 0) left = 0;
    int n = poll(fds, queue != nullptr ? 2 : 1, static_cast<int>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::kFailed;
    }
    // Error and hang-up bits count as ready too; the caller's next sendmsg or recv then reports
    // the failure.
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
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. MSG_DONTWAIT is needed
    // because connections are blocking, and a blocked write would stop incoming sends from being
    // served.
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
    // Steps past finished buffers: with 40 and 100 bytes queued, a write of 60 completes the first
    // and leaves 80 of the second. This alters the caller's array, so each attempt builds a new
    // one.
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

ScopedFd WindowClient::Take(VekHwnd target, uint32_t timeout_ms, bool* fresh) {
  // Searches from the newest entry. Removing the match stops a nested send to the same window from
  // mixing its frames into this exchange.
  for (size_t i = idle_.size(); i-- > 0;) {
    if (idle_[i].target == target) {
      ScopedFd fd = std::move(idle_[i].fd);
      idle_.erase(idle_.begin() + static_cast<ptrdiff_t>(i));
      *fresh = false;
      return fd;
    }
  }
  *fresh = true;
  return WindowFiles::Connect(target, timeout_ms);
}

void WindowClient::Keep(VekHwnd target, ScopedFd fd) {
  // Keep appends, so the front entry is the one kept longest ago.
  if (idle_.size() >= kMaxIdleConnections) idle_.erase(idle_.begin());
  idle_.push_back({target, std::move(fd)});
}

bool WindowClient::Send(VekHwnd target, VekHwnd from, uintptr_t code, const void* data,
                        uint32_t size, uint32_t timeout_ms, intptr_t* result) {
  if (size > kMaxFramePayload || (size > 0 && data == nullptr)) return false;
  // One deadline covers both attempts, including connecting, writing and reading the reply.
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
    bool fresh = false;
    int64_t left = deadline - MonotonicMs();
    ScopedFd fd = Take(target, static_cast<uint32_t>(left > 0 ? left : 0), &fresh);
    if (!fd.valid()) return false;
    iovec iov[2] = {{&header, sizeof header}, {const_cast<void*>(data), size}};
    bool started = false;
    Wait wrote = WriteAll(fd.get(), iov, size > 0 ? 2 : 1, deadline, &started);
    if (wrote == Wait::kFailed && !started && !fresh) continue;
    if (wrote != Wait::kReady) return false;

    FrameHeader reply;
    size_t got = 0;
    // A stream may deliver the header in pieces, so bytes accumulate until it is whole.
    while (got < sizeof reply) {
      Wait w = WaitFor(fd.get(), POLLIN, deadline);
      if (w != Wait::kReady) return false;  // dropping the connection drops a late reply too
      ssize_t n =
          recv(fd.get(), reinterpret_cast<char*>(&reply) + got, sizeof reply - got, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      // Zero means the peer closed the connection before completing its reply.
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    // The reply must echo this request's sequence and target; otherwise the connection is dropped.
    if (!IsValidHeader(reply) || reply.kind != static_cast<uint16_t>(FrameKind::kReply) ||
        reply.sequence != header.sequence || reply.target != target) {
      return false;
    }
    if (result != nullptr) *result = static_cast<intptr_t>(reply.lparam);
    Keep(target, std::move(fd));
    return true;
  }
  return false;
}

// No reply is read, so true means only that the socket took the whole frame, not that the window
// handled it.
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
    bool fresh = false;
    ScopedFd fd = Take(target, kPostTimeoutMs, &fresh);
    if (!fd.valid()) return false;
    iovec iov[1] = {{&header, sizeof header}};
    bool started = false;
    Wait wrote = WriteAll(fd.get(), iov, 1, deadline, &started);
    if (wrote == Wait::kFailed && !started && !fresh) continue;
    if (wrote != Wait::kReady) return false;
    Keep(target, std::move(fd));
    return true;
  }
  return false;
}

}  // namespace platform::wnd
