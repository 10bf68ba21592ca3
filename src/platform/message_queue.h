// The message queue of one thread: the messages posted to its windows, the
// timers of its windows and the connections on which other threads and
// processes send to its windows, all behind one epoll descriptor (the
// thread's VekMessageFd). The listeners and connections are also in a
// second epoll descriptor of their own, so a thread waiting for a reply can
// serve incoming sends alone, as a Windows thread inside SendMessage does.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/message_frame.h"
#include "platform/message_frame_reader.h"
#include "platform/scoped_fd.h"
#include "tolvid/platform.h"

namespace platform::wnd {

class MessageQueue {
 public:
  // The calling thread's queue, made on first use; null when its
  // descriptors cannot be made. It lives until the thread exits, which
  // also removes the thread's remaining windows.
  static std::shared_ptr<MessageQueue> ForThisThread();
  // The calling thread's queue when it has one, else null.
  static MessageQueue* ExistingForThisThread();
  // False in a forked child for the queue it inherited from its parent.
  bool MadeByThisProcess() const;

  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;
  ~MessageQueue();

  // Readable whenever something is due (posted, timer, incoming send).
  int fd() const { return epoll_.get(); }
  // Readable whenever an incoming send or connection waits.
  int sends_fd() const { return sends_epoll_.get(); }

  // Any thread: queues a message for a window of this queue's thread;
  // false when the queue is full. `sender_pid`: the process that posted it
  // (0: this one).
  bool Post(VekHwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam,
            uint32_t sender_pid = 0);

  // Owner thread only, from here on.

  // Starts taking connections on a window's listening socket.
  bool AddWindow(VekHwnd hwnd, int listen_fd);
  // Stops the window's listener, connections and timers.
  void RemoveWindow(VekHwnd hwnd);
  // Starts or restarts a timer of a window of this thread.
  void SetTimer(VekHwnd hwnd, uintptr_t id, uint32_t period_ms);
  // Stops a timer; true when it existed.
  bool KillTimer(VekHwnd hwnd, uintptr_t id);

  // Dispatches what is due, waiting up to timeout_ms (-1: forever) for the
  // first; the number dispatched, or -1 on failure.
  int Pump(int timeout_ms);
  // Dispatches the incoming sends that are ready (no posted messages, no
  // timers); the number dispatched.
  int ServeSends();

 private:
  struct Connection {
    uint64_t token = 0;
    VekHwnd window = 0;
    uint32_t peer_pid = 0;  // the connected process (0: this one)
    ScopedFd fd;
    MessageFrameReader reader;
    bool busy = false;         // being served (its frames may be in a window procedure)
    bool muted_main = false;   // taken out of epoll_ while busy
    bool muted_sends = false;  // taken out of sends_epoll_ while busy
    bool closing = false;      // its window went while busy: close after the reply
    bool closed = false;
  };
  struct Posted {
    VekHwnd hwnd;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    uint32_t sender_pid;
  };
  struct Timer {
    uint32_t period_ms;
    int64_t due_ns;
  };

  MessageQueue() = default;
  bool Init();
  int DispatchPosted();
  int DispatchTimers();
  void RearmTimer();
  // Serves one ready event of either epoll set; the sends dispatched.
  int ServeEvent(int epoll, uint64_t token);
  void Accept(VekHwnd hwnd);
  int ServeConnection(const std::shared_ptr<Connection>& connection);
  bool HandleFrame(Connection& connection, const FrameHeader& header, const uint8_t* payload);
  void Close(Connection& connection);

  ScopedFd epoll_;
  ScopedFd sends_epoll_;
  ScopedFd event_;
  ScopedFd timer_;

  std::mutex posted_mutex_;
  std::vector<Posted> posted_;
  std::vector<Posted> spare_;           // owner thread: an emptied batch kept for its capacity
  std::atomic<bool> signalled_{false};  // posted_ is not empty and event_ was written for it

  std::map<std::pair<VekHwnd, uintptr_t>, Timer> timers_;
  int64_t armed_due_ns_ = 0;  // 0: timer_ disarmed

  std::unordered_map<VekHwnd, int> listeners_;
  std::unordered_map<uint64_t, std::shared_ptr<Connection>> connections_;
  std::unordered_map<VekHwnd, int> connection_counts_;
  uint64_t next_token_ = 16;  // below: the tokens of the eventfd and the timerfd
  uint32_t owner_pid_ = 0;    // the process that made the descriptors
};

}  // namespace platform::wnd
