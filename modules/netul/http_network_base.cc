/*
 * Creates requests tied to the shared queue, and stops the network thread by closing that queue
 * and then joining.
 */
#include "http_network_base.h"

#include <new>

#include "http_request.h"
#include "transfer.h"

namespace netul {

IHttpRequest* CHttpNetworkBase::CreateRequest() {
  if (queue_->closed()) return nullptr;
  return new (std::nothrow) CHttpRequest(queue_);
}

bool CHttpNetworkBase::Shutdown() {
  if (!thread_.joinable()) return true;
  // A thread cannot join itself.
  if (thread_.get_id() == std::this_thread::get_id()) return false;
  queue_->Close();
  thread_.join();
  return true;
}

void CHttpNetworkBase::ShutdownOnDestroy() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) Shutdown();
}

}  // namespace netul
