// The network object of the module over WinHTTP: one WinHTTP session (and so
// one connection pool, for keep-alive reuse), a network thread that takes
// the commands and delivers every event, and a few worker threads that run
// the blocking WinHTTP exchanges. Other threads hand requests over through a
// CRequestQueue; every event is delivered on the network thread, outside
// every lock of the module, so a callback may release its request and
// create and send new ones.
#pragma once

#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "abi/netul_abi.h"
#include "request_queue.h"
#include "transfer.h"

namespace netul {

class CHttpNetwork final : public IHttpNetwork {
 public:
  // A running network, or null when WinHTTP or the thread cannot be set up.
  static CHttpNetwork* Create();
  // Shuts down as Shutdown() does.
  ~CHttpNetwork();
  CHttpNetwork(const CHttpNetwork&) = delete;
  CHttpNetwork& operator=(const CHttpNetwork&) = delete;

  // Any thread: a new request, or null once Shutdown() has begun.
  IHttpRequest* CreateRequest() override;

  // Refuses later sends, fails every request accepted before (each gets its
  // one kNetErrShutdown event, on the network thread, before this returns)
  // and joins every thread. Must not be called from the network thread,
  // where it does nothing and returns false.
  bool Shutdown();

 private:
  using Clock = std::chrono::steady_clock;
  struct SessionDeleter {
    void operator()(void* session) const { WinHttpCloseHandle(session); }
  };
  // A transfer in flight; `deadline` is Clock::time_point::max() without a
  // total timeout.
  struct Active {
    std::unique_ptr<CTransfer> transfer;
    Clock::time_point deadline;
    bool timed_out = false;
  };

  CHttpNetwork() = default;
  void Run();
  void Start(std::unique_ptr<CTransfer> transfer, bool closing);
  void Deliver(CTransfer* transfer, bool own_failure, int32_t code);
  void AbortOverdue(Clock::time_point now);
  Clock::time_point NextDeadline() const;
  // Worker threads: perform the transfers handed to them until told to stop.
  void Work();
  void StopWorkers();

  std::unique_ptr<void, SessionDeleter> session_;
  std::shared_ptr<CRequestQueue> queue_;
  std::thread thread_;
  // Network thread only: every transfer handed to a worker, by request id.
  std::unordered_map<uint32_t, Active> active_;

  // The workers' hand-over. Lock order: pool_mutex_ is a leaf (a transfer's
  // own lock and the queue's are never taken under it, nor it under them).
  std::mutex pool_mutex_;
  std::condition_variable pool_ready_;
  std::deque<CTransfer*> ready_;  // owned by active_
  bool pool_stop_ = false;
  size_t idle_workers_ = 0;
  std::vector<std::thread> workers_;  // network thread only
};

}  // namespace netul
