// What the network object of the module does alike on every system: it
// makes requests over its request queue and shuts its network thread down.
// The system's CHttpNetwork starts the thread and runs it.
#pragma once

#include <memory>
#include <thread>

#include "abi/netul_abi.h"
#include "request_queue.h"

namespace netul {

class CHttpNetworkBase : public IHttpNetwork {
 public:
  CHttpNetworkBase(const CHttpNetworkBase&) = delete;
  CHttpNetworkBase& operator=(const CHttpNetworkBase&) = delete;

  // Any thread: a new request, or null once Shutdown() has begun.
  IHttpRequest* CreateRequest() override;

  // Refuses later sends, fails every request accepted before (each gets its
  // one kNetErrShutdown event, on the network thread, before this returns)
  // and joins the network's threads. Must not be called from the network
  // thread, where it does nothing and returns false.
  bool Shutdown();

 protected:
  CHttpNetworkBase() = default;
  ~CHttpNetworkBase() = default;

  // Shuts down unless called on the network thread (an event's callback
  // releasing the last reference), where the thread is left to end by
  // itself. For the destructor of the system's network, before its own
  // members go.
  void ShutdownOnDestroy();

  std::shared_ptr<CRequestQueue> queue_;
  std::thread thread_;
};

}  // namespace netul
