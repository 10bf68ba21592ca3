// The network object of the module: one libcurl multi handle (and so one
// connection cache, for keep-alive reuse) driven by one background thread.
// Other threads hand requests over through a CRequestQueue; every event is
// delivered on the network thread, outside every lock of the module, so a
// callback may release its request and create and send new ones.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "abi/netul_abi.h"
#include "http_network_base.h"
#include "request_queue.h"
#include "transfer.h"

namespace netul {

class CHttpNetwork final : public CHttpNetworkBase, private IQueueOwner {
 public:
  // A running network, or null when libcurl or the thread cannot be set up
  // (libcurl's global state is set up on the first call).
  static CHttpNetwork* Create();
  // Shuts down as Shutdown() does (not on the network thread).
  ~CHttpNetwork();
  CHttpNetwork(const CHttpNetwork&) = delete;
  CHttpNetwork& operator=(const CHttpNetwork&) = delete;

 private:
  struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };

  CHttpNetwork() = default;
  void Run();
  // A send queued by an event's callback while CollectFinished delivers it:
  // the new transfers join the multi handle and go on the wire at once, so
  // what the callback does after its send (saving files, the reply's own
  // clean-up) overlaps the round trip. Nothing is delivered here: a send
  // that cannot start and every cancel wait for RunCommands.
  void OnOwnSend() override;
  // Adds `transfer` to the multi handle and the table and returns true, or
  // returns false with the failure to deliver in `code` and `detail`.
  bool TryStart(std::unique_ptr<CTransfer>& transfer, bool closing, int32_t* code, int32_t* detail);
  // Carries out every queued command in arrival order; true once the queue
  // is closed (sends taken then are failed with kNetErrShutdown).
  bool RunCommands();
  void StartTransfer(std::unique_ptr<CTransfer> transfer, bool closing);
  void CollectFinished();
  // Takes the transfer off the multi handle and the table and delivers its
  // event: the libcurl result when `own_code` is 0, else that failure.
  void Finish(uint32_t id, CURLcode result, int32_t own_code, int32_t detail);
  void Deliver(std::unique_ptr<CTransfer> transfer, CURLcode result, int32_t own_code,
               int32_t detail);
  // Keeps the easy handle of a transfer that is over (out of the multi
  // handle) for the next transfer, reset to its defaults when `reset`
  // (Configure sets every option, so a handle of a GET that ended with a
  // reply is kept as it is); frees it when enough are kept.
  void KeepSpare(CURL* easy, bool reset);

  std::unique_ptr<CURLM, MultiDeleter> multi_;
  // Network thread only: every transfer in flight by request id.
  std::unordered_map<uint32_t, std::unique_ptr<CTransfer>> active_;
  // An easy handle kept for a new transfer; `fixed_set` while it holds the
  // options every transfer sets alike (it was kept without a reset).
  struct SpareEasy {
    CURL* easy;
    bool fixed_set;
  };
  // Network thread only: easy handles for new transfers, so a request
  // does not pay for making and freeing a handle. Freed when the thread ends.
  std::vector<SpareEasy> spare_easy_;
  // Network thread only: what OnOwnSend took but left to RunCommands, in
  // arrival order; a cancel when `transfer` is null, else a failed send.
  struct Deferred {
    std::unique_ptr<CTransfer> transfer;
    int32_t code = 0;
    int32_t detail = 0;
    uint32_t cancel_id = 0;
  };
  std::vector<Deferred> deferred_;
  // Network thread only: set while CollectFinished delivers an event.
  bool early_start_ = false;
};

}  // namespace netul
