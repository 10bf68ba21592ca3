// The hand-over to the network thread of the WinHTTP network: sends and
// cancels from any thread, and the transfers that the worker threads have
// finished, in one locked queue with a condition variable the network
// thread waits on. Shared by the network and its request objects, so a
// request that outlives its network still finds the queue (closed).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace netul {

class CTransfer;

// One command for the network thread.
struct QueuedCommand {
  std::unique_ptr<CTransfer> transfer;  // set: start this transfer
  uint32_t cancel_id = 0;               // else: cancel the request with this id
  uint32_t finished_id = 0;             // else: a worker is done with this request
};

class CRequestQueue {
 public:
  CRequestQueue() = default;
  CRequestQueue(const CRequestQueue&) = delete;
  CRequestQueue& operator=(const CRequestQueue&) = delete;

  // Any thread. Takes `transfer` and returns true, or returns false with
  // `transfer` untouched once Close() has been called.
  bool PushSend(std::unique_ptr<CTransfer>& transfer);

  // Any thread. Queues a cancel; false once Close() has been called.
  bool PushCancel(uint32_t id);

  // Worker threads: the transfer of request `id` is over. Taken also after
  // Close(), since the network thread waits for every worker.
  void PushFinished(uint32_t id);

  // Network thread: waits until a command is queued, Close() is called (the
  // first wait after it only) or `deadline` passes, then returns every queued command in arrival
  // order;
  // `*closed` tells whether Close() had been called.
  std::vector<QueuedCommand> Wait(std::chrono::steady_clock::time_point deadline, bool* closed);

  // Refuses later sends and cancels and wakes the network thread.
  void Close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;  // a leaf: nothing else is locked while it is held
  std::condition_variable arrived_;
  bool closed_ = false;
  bool close_taken_ = false;  // a Wait has returned since Close()
  std::vector<QueuedCommand> commands_;
};

}  // namespace netul
