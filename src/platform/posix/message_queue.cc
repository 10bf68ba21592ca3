#include "platform/message_queue.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/message_sender.h"
#include "platform/window_table.h"

namespace platform::wnd {
namespace {

// Epoll tokens: the eventfd and timerfd (outer set only), listeners (this
// bit and the window handle) and connections (a counter from 16).
constexpr uint64_t kEventToken = 1;
constexpr uint64_t kTimerToken = 2;
constexpr uint64_t kListenerBit = uint64_t{1} << 63;

// As on Windows, a thread queue holds at most 10,000 posted messages.
constexpr size_t kMaxPosted = 10000;
constexpr int kMaxConnectionsPerWindow = 256;
// Windows raises shorter timer periods to 10 ms as well.
constexpr uint32_t kMinTimerPeriodMs = 10;

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

bool EpollAdd(int epoll, int fd, uint32_t events, uint64_t token) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = token;
  return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
}

// Removes the calling thread's windows when the thread ends. Their
// procedures are not called: the objects behind them may be gone already.
// A forked child inherits the forking thread's queue and windows, which
// are still the parent's: its exit leaves their files and the shared epoll
// registrations alone.
struct QueueHolder {
  std::shared_ptr<MessageQueue> queue;
  ~QueueHolder() {
    if (queue == nullptr || !queue->MadeByThisProcess()) return;
    WindowTable& table = WindowTable::Get();
    for (const auto& window : table.OwnedBy(queue.get())) {
      if (auto removed = table.Remove(window->handle)) {
        queue->RemoveWindow(removed->handle);
        removed->files.reset();
      }
    }
  }
};

thread_local QueueHolder tls_queue;

}  // namespace

std::shared_ptr<MessageQueue> MessageQueue::ForThisThread() {
  // A forked child gets a queue of its own; the inherited one stays with
  // the parent's windows (and their epoll set, which both processes share).
  if (tls_queue.queue != nullptr && !tls_queue.queue->MadeByThisProcess()) {
    tls_queue.queue.reset();
  }
  if (tls_queue.queue == nullptr) {
    std::shared_ptr<MessageQueue> queue(new MessageQueue());
    if (!queue->Init()) return nullptr;
    tls_queue.queue = std::move(queue);
  }
  return tls_queue.queue;
}

MessageQueue* MessageQueue::ExistingForThisThread() {
  MessageQueue* queue = tls_queue.queue.get();
  return queue != nullptr && queue->MadeByThisProcess() ? queue : nullptr;
}

bool MessageQueue::MadeByThisProcess() const { return owner_pid_ == WindowFiles::OwnPid(); }

bool MessageQueue::Init() {
  owner_pid_ = WindowFiles::OwnPid();
  epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
  sends_epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
  event_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  timer_.reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!epoll_.valid() || !sends_epoll_.valid() || !event_.valid() || !timer_.valid()) return false;
  // Edge-triggered: every write to the eventfd makes the set readable once,
  // so the pump never reads it back (see Post and DispatchPosted).
  return EpollAdd(epoll_.get(), event_.get(), EPOLLIN | EPOLLET, kEventToken) &&
         EpollAdd(epoll_.get(), timer_.get(), EPOLLIN, kTimerToken);
}

MessageQueue::~MessageQueue() = default;

bool MessageQueue::Post(VekHwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam,
                        uint32_t sender_pid) {
  bool wake;
  {
    std::lock_guard<std::mutex> hold(posted_mutex_);
    if (posted_.size() >= kMaxPosted) return false;
    posted_.push_back({hwnd, message, wparam, lparam, sender_pid});
    wake = !signalled_.exchange(true);
  }
  if (wake) {
    uint64_t one = 1;
    ssize_t n;
    do {
      n = write(event_.get(), &one, sizeof one);
    } while (n < 0 && errno == EINTR);
  }
  return true;
}

bool MessageQueue::AddWindow(VekHwnd hwnd, int listen_fd) {
  if (!EpollAdd(epoll_.get(), listen_fd, EPOLLIN, kListenerBit | hwnd)) return false;
  if (!EpollAdd(sends_epoll_.get(), listen_fd, EPOLLIN, kListenerBit | hwnd)) {
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listen_fd, nullptr);
    return false;
  }
  listeners_[hwnd] = listen_fd;
  return true;
}

void MessageQueue::RemoveWindow(VekHwnd hwnd) {
  auto listener = listeners_.find(hwnd);
  if (listener != listeners_.end()) {
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listener->second, nullptr);
    epoll_ctl(sends_epoll_.get(), EPOLL_CTL_DEL, listener->second, nullptr);
    listeners_.erase(listener);
  }
  std::vector<std::shared_ptr<Connection>> doomed;
  for (const auto& [token, connection] : connections_) {
    if (connection->window == hwnd) doomed.push_back(connection);
  }
  for (const auto& connection : doomed) {
    // A window that destroys itself while it handles a send still answers
    // it, as on Windows.
    if (connection->busy) {
      connection->closing = true;
    } else {
      Close(*connection);
    }
  }
  for (auto it = timers_.begin(); it != timers_.end();) {
    it = it->first.first == hwnd ? timers_.erase(it) : std::next(it);
  }
  RearmTimer();
}

void MessageQueue::SetTimer(VekHwnd hwnd, uintptr_t id, uint32_t period_ms) {
  if (period_ms < kMinTimerPeriodMs) period_ms = kMinTimerPeriodMs;
  timers_[{hwnd, id}] = Timer{period_ms, MonotonicNs() + int64_t{period_ms} * 1000000};
  RearmTimer();
}

bool MessageQueue::KillTimer(VekHwnd hwnd, uintptr_t id) {
  bool existed = timers_.erase({hwnd, id}) > 0;
  if (existed) RearmTimer();
  return existed;
}

void MessageQueue::RearmTimer() {
  int64_t earliest = 0;
  for (const auto& [key, timer] : timers_) {
    if (earliest == 0 || timer.due_ns < earliest) earliest = timer.due_ns;
  }
  if (earliest == armed_due_ns_) return;
  itimerspec due{};
  if (earliest != 0) {
    due.it_value.tv_sec = earliest / 1000000000;
    due.it_value.tv_nsec = earliest % 1000000000;
  }
  if (timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &due, nullptr) == 0) {
    armed_due_ns_ = earliest;
  }
}

int MessageQueue::Pump(int timeout_ms) {
  const int64_t deadline = timeout_ms < 0 ? 0 : MonotonicNs() + int64_t{timeout_ms} * 1000000;
  int wait = timeout_ms < 0 ? -1 : timeout_ms;
  for (;;) {
    // Everything due makes the descriptor readable, so one wait tells what
    // to look at. Sends come first, as on Windows.
    epoll_event events[16];
    int n = epoll_wait(epoll_.get(), events, 16, wait);
    if (n < 0 && errno != EINTR) return -1;
    int count = 0;
    for (int i = 0; i < n; ++i) {
      uint64_t token = events[i].data.u64;
      if (token != kEventToken && token != kTimerToken) count += ServeEvent(epoll_.get(), token);
    }
    count += DispatchPosted();
    count += DispatchTimers();
    if (count != 0) return count;
    if (timeout_ms >= 0) {
      int64_t left = deadline - MonotonicNs();
      if (left <= 0) return 0;
      wait = static_cast<int>((left + 999999) / 1000000);
    }
  }
}

int MessageQueue::DispatchPosted() {
  if (!signalled_.load(std::memory_order_acquire)) return 0;
  // Post writes the eventfd only when it sets signalled_; a post after the
  // swap below sets it again and writes, which is a new edge.
  std::vector<Posted> batch;
  batch.swap(spare_);
  {
    std::lock_guard<std::mutex> hold(posted_mutex_);
    batch.swap(posted_);
    signalled_.store(false);
  }
  int count = 0;
  WindowTable& table = WindowTable::Get();
  for (const Posted& m : batch) {
    std::shared_ptr<LocalWindow> window = table.Find(m.hwnd);
    if (window == nullptr || window->queue.get() != this) continue;  // destroyed meanwhile
    SenderScope sender(m.sender_pid);
    window->proc(m.hwnd, m.message, m.wparam, m.lparam, window->user);
    ++count;
  }
  batch.clear();
  if (batch.capacity() > spare_.capacity()) spare_.swap(batch);
  return count;
}

int MessageQueue::DispatchTimers() {
  if (armed_due_ns_ == 0) return 0;
  const int64_t now = MonotonicNs();
  if (now < armed_due_ns_) return 0;
  uint64_t expirations;
  ssize_t n;
  do {
    n = read(timer_.get(), &expirations, sizeof expirations);
  } while (n < 0 && errno == EINTR);
  armed_due_ns_ = -1;  // forces a re-arm below
  std::vector<std::pair<VekHwnd, uintptr_t>> due;
  for (const auto& [key, timer] : timers_) {
    if (timer.due_ns <= now) due.push_back(key);
  }
  int count = 0;
  WindowTable& table = WindowTable::Get();
  for (const auto& key : due) {
    // A procedure may kill or reset timers, so look each one up again.
    auto it = timers_.find(key);
    if (it == timers_.end() || it->second.due_ns > now) continue;
    // Late ticks are not made up: one WM_TIMER, then a full period.
    it->second.due_ns = now + int64_t{it->second.period_ms} * 1000000;
    std::shared_ptr<LocalWindow> window = table.Find(key.first);
    if (window == nullptr || window->queue.get() != this) continue;
    SenderScope sender(0);
    window->proc(key.first, VEK_WM_TIMER, key.second, 0, window->user);
    ++count;
  }
  RearmTimer();
  return count;
}

int MessageQueue::ServeSends() {
  epoll_event events[16];
  int n;
  do {
    n = epoll_wait(sends_epoll_.get(), events, 16, 0);
  } while (n < 0 && errno == EINTR);
  int count = 0;
  for (int i = 0; i < n; ++i) count += ServeEvent(sends_epoll_.get(), events[i].data.u64);
  return count;
}

int MessageQueue::ServeEvent(int epoll, uint64_t token) {
  if (token & kListenerBit) {
    Accept(static_cast<VekHwnd>(token & 0xFFFFFFFFu));
    return 0;
  }
  auto found = connections_.find(token);
  if (found == connections_.end()) return 0;  // closed earlier in this batch
  std::shared_ptr<Connection> connection = found->second;
  if (!connection->busy) return ServeConnection(connection);
  // Being served further down this stack (its procedure waits for a reply
  // or pumps): keep it quiet in this set until that frame is done.
  epoll_event quiet{};
  quiet.data.u64 = token;
  if (epoll_ctl(epoll, EPOLL_CTL_MOD, connection->fd.get(), &quiet) == 0) {
    (epoll == epoll_.get() ? connection->muted_main : connection->muted_sends) = true;
  }
  return 0;
}

void MessageQueue::Accept(VekHwnd hwnd) {
  auto listener = listeners_.find(hwnd);
  if (listener == listeners_.end()) return;
  const int listen_fd = listener->second;
  for (int i = 0; i < 64; ++i) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ScopedFd accepted(fd);
    // The folder already keeps other users out; refuse them here as well.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
      continue;
    }
    int& count = connection_counts_[hwnd];
    if (count >= kMaxConnectionsPerWindow) continue;
    auto connection = std::make_shared<Connection>();
    connection->token = next_token_++;
    connection->window = hwnd;
    // A peer whose pid cannot be told (another pid namespace) counts as
    // another process.
    if (static_cast<uint32_t>(peer.pid) != WindowFiles::OwnPid()) {
      connection->peer_pid = peer.pid > 0 ? static_cast<uint32_t>(peer.pid) : UINT32_MAX;
    }
    if (!EpollAdd(epoll_.get(), fd, EPOLLIN, connection->token)) continue;
    if (!EpollAdd(sends_epoll_.get(), fd, EPOLLIN, connection->token)) {
      epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
      continue;
    }
    connection->fd = std::move(accepted);
    ++count;
    connections_[connection->token] = std::move(connection);
  }
}

int MessageQueue::ServeConnection(const std::shared_ptr<Connection>& connection) {
  int count = 0;
  connection->busy = true;
  uint8_t buffer[16384];
  for (int reads = 0; reads < 64; ++reads) {
    ssize_t n = recv(connection->fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {  // the peer left (perhaps mid-frame) or the socket failed
      Close(*connection);
      return count;
    }
    connection->reader.Feed(buffer, static_cast<size_t>(n));
    for (;;) {
      FrameHeader header;
      const uint8_t* payload = nullptr;
      MessageFrameReader::Status status = connection->reader.Next(&header, &payload);
      if (status == MessageFrameReader::Status::kNeedMore) break;
      if (status == MessageFrameReader::Status::kBroken ||
          !HandleFrame(*connection, header, payload)) {
        Close(*connection);
        return count;
      }
      if (header.kind == static_cast<uint16_t>(FrameKind::kSend)) ++count;
      if (connection->closed) return count;
    }
    // Level-triggered: whatever a short read left behind is reported again.
    if (static_cast<size_t>(n) < sizeof buffer) break;
  }
  connection->busy = false;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = connection->token;
  for (auto [epoll, muted] : {std::pair{epoll_.get(), &connection->muted_main},
                              std::pair{sends_epoll_.get(), &connection->muted_sends}}) {
    if (!*muted) continue;
    if (epoll_ctl(epoll, EPOLL_CTL_MOD, connection->fd.get(), &ev) != 0) {
      Close(*connection);
      return count;
    }
    *muted = false;
  }
  return count;
}

bool MessageQueue::HandleFrame(Connection& connection, const FrameHeader& header,
                               const uint8_t* payload) {
  // A connection speaks to the one window whose socket it reached.
  if (header.target != connection.window) return false;
  switch (static_cast<FrameKind>(header.kind)) {
    case FrameKind::kSend: {
      if (header.message != VEK_WM_COPYDATA) return false;
      std::shared_ptr<LocalWindow> window = WindowTable::Get().Find(header.target);
      if (window == nullptr || window->queue.get() != this) return false;
      VekCopyData data{static_cast<uintptr_t>(header.wparam), header.size,
                       header.size > 0 ? payload : nullptr};
      SenderScope sender(connection.peer_pid);
      intptr_t result = window->proc(header.target, VEK_WM_COPYDATA, header.from,
                                     reinterpret_cast<intptr_t>(&data), window->user);
      if (connection.closed) return true;
      FrameHeader reply{};
      reply.magic = kFrameMagic;
      reply.kind = static_cast<uint16_t>(FrameKind::kReply);
      reply.sequence = header.sequence;
      reply.target = header.target;
      reply.message = VEK_WM_COPYDATA;
      reply.lparam = result;
      // The sender waits for exactly this; a peer that does not read its
      // replies loses the connection rather than stalling the window.
      bool sent = send(connection.fd.get(), &reply, sizeof reply, MSG_DONTWAIT | MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(sizeof reply);
      return sent && !connection.closing;
    }
    case FrameKind::kPost:
      // WM_COPYDATA carries a pointer in lparam and is never posted.
      if (header.message == VEK_WM_COPYDATA) return false;
      Post(header.target, header.message, static_cast<uintptr_t>(header.wparam),
           static_cast<intptr_t>(header.lparam), connection.peer_pid);
      return true;
    case FrameKind::kReply:
      return false;
  }
  return false;
}

void MessageQueue::Close(Connection& connection) {
  if (connection.closed) return;
  connection.closed = true;
  connection.fd.reset();  // which takes it out of both epoll sets
  auto count = connection_counts_.find(connection.window);
  if (count != connection_counts_.end() && --count->second <= 0) connection_counts_.erase(count);
  connections_.erase(connection.token);
}

}  // namespace platform::wnd
