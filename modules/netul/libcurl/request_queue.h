// The hand-over between the threads that send or cancel requests and the
// network thread: a locked queue of commands and the wake-up of the multi
// handle's poll. Shared by the network and its request objects, so a request
// that outlives its network still finds the queue (closed).
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace netul {

class CTransfer;

// One command for the network thread.
struct QueuedCommand {
  std::unique_ptr<CTransfer> transfer;  // set: start this transfer
  uint32_t cancel_id = 0;               // else: cancel the request with this id
};

// The network thread's side of the queue: told when it queues a send itself,
// from inside an event it is delivering.
class IQueueOwner {
 public:
  virtual void OnOwnSend() = 0;

 protected:
  ~IQueueOwner() = default;
};

class CRequestQueue {
 public:
  // Wakes `multi` when a command arrives while the network thread waits in
  // its poll (see PrepareToWait); `multi` must outlive Close().
  explicit CRequestQueue(CURLM* multi) : multi_(multi) {}
  CRequestQueue(const CRequestQueue&) = delete;
  CRequestQueue& operator=(const CRequestQueue&) = delete;

  // Any thread. Takes `transfer` and returns true, or returns false with
  // `transfer` untouched once Close() has been called. On the thread bound
  // with BindOwner, tells the owner afterwards, outside the lock.
  bool PushSend(std::unique_ptr<CTransfer>& transfer);

  // Network thread, before it takes its first command: makes the calling
  // thread the one whose sends `owner` hears of; null unbinds it.
  void BindOwner(IQueueOwner* owner);

  // Any thread. Queues a cancel; false once Close() has been called.
  bool PushCancel(uint32_t id);

  // Network thread: every queued command in arrival order; `*closed` tells
  // whether Close() had been called (no command can follow then).
  std::vector<QueuedCommand> TakeAll(bool* closed);

  // Network thread, before it waits in the multi handle's poll: false when a
  // command is already queued (take it instead of waiting); true when the
  // next command must wake the poll. A command that arrives while the thread
  // is busy needs no wake-up: the thread takes it before it waits again.
  bool PrepareToWait();

  // Network thread: the poll that PrepareToWait allowed has returned.
  void DoneWaiting();

  // Any thread: refuses every later command and wakes the network thread.
  // After it returns nothing touches the multi handle through this queue.
  void Close();

  // Whether Close() has been called.
  bool closed() const;

 private:
  // Under mutex_: wakes the poll when the network thread waits in it.
  void WakeIfWaiting();

  mutable std::mutex mutex_;
  CURLM* multi_;
  bool closed_ = false;
  bool waiting_ = false;  // the network thread waits, or is about to, in its poll
  std::vector<QueuedCommand> commands_;
  IQueueOwner* owner_ = nullptr;  // see BindOwner
  std::thread::id owner_thread_;
};

}  // namespace netul
