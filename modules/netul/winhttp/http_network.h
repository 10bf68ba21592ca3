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
#include "http_network_base.h"
#include "request_queue.h"
#include "transfer.h"

namespace netul {

class CHttpNetwork final : public CHttpNetworkBase {
 public:
  // A running network, or null when WinHTTP or the thread cannot be set up.
  static CHttpNetwork* Create();
  // Shuts down as Shutdown() does (not on the network thread).
  ~CHttpNetwork();
  CHttpNetwork(const CHttpNetwork&) = delete;
  CHttpNetwork& operator=(const CHttpNetwork&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  // A transfer handed to a worker; `deadline` is Clock::time_point::max()
  // without a total timeout. `delivered` once its event went out early (a
  // cancel, its timeout, the shutdown): the worker's report then only frees
  // it.
  struct Active {
    std::unique_ptr<CTransfer> transfer;
    Clock::time_point deadline;
    bool delivered = false;
  };
  // What the workers share with the network, kept alive by each of them: a
  // worker whose WinHTTP call outlasts HttpUninit still finds it. Lock
  // order: `mutex` is a leaf (no other lock of the module is taken under it,
  // nor it under another).
  struct Pool {
    ~Pool();
    HINTERNET session = nullptr;  // closed with the last owner
    std::shared_ptr<CRequestQueue> queue;
    std::mutex mutex;
    std::condition_variable ready_or_stop;
    std::condition_variable worker_ended;
    std::deque<CTransfer*> ready;  // owned by the network's active_
    bool stop = false;
    size_t idle = 0;
    size_t running = 0;  // workers that have not returned yet
  };

  CHttpNetwork() = default;
  void Run();
  void Start(std::unique_ptr<CTransfer> transfer, bool closing);
  // Ends the exchange of `active` with `code` and delivers that failure now.
  void EndEarly(Active* active, int32_t code);
  void Deliver(CTransfer* transfer, bool own_failure, int32_t code);
  void AbortOverdue(Clock::time_point now);
  Clock::time_point NextDeadline() const;
  // Waits a bounded time for the workers' last reports, then joins the
  // workers or, when an exchange still blocks in WinHTTP, leaves them to end
  // by themselves (the module is pinned, so they return into mapped code).
  void StopWorkers();
  static void Work(std::shared_ptr<Pool> pool);

  std::shared_ptr<Pool> pool_;
  // Network thread only: every transfer handed to a worker, by request id.
  std::unordered_map<uint32_t, Active> active_;
  std::vector<std::thread> workers_;  // network thread only
};

}  // namespace netul
