// One request in flight over WinHTTP: the settings captured when it was
// sent, its WinHTTP handles and the reply. Made on the sending thread; then
// performed by one worker thread with blocking WinHTTP calls, ended early
// (cancel, total timeout, shutdown) by the network thread closing its
// handles, and described and freed by the network thread once the worker has
// reported it finished.
#pragma once

#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <winhttp.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "abi/netul_abi.h"
#include "transfer_base.h"

namespace netul {

class CHttpRequest;

class CTransfer final : public CTransferBase {
 public:
  // Takes over one module reference of `request`, dropped by the destructor.
  CTransfer(CHttpRequest* request, TransferPlan plan);
  // Closes any handle left open and drops the request reference.
  ~CTransfer();
  CTransfer(const CTransfer&) = delete;
  CTransfer& operator=(const CTransfer&) = delete;

  // Worker thread: the whole exchange over `session`, blocking; the outcome
  // is kept for Describe. Returns at once when Abort came first.
  void Perform(HINTERNET session);

  // Network thread: ends the exchange with the module's own `code` (or a
  // transport code such as a timeout) unless it already ended; the worker's
  // blocking call then returns. The first reason given wins.
  void Abort(int32_t code);

  // Network thread, after the worker reported the transfer finished: fills
  // `event`, which points into this object and stays valid while it lives.
  void Describe(HttpEvent* event);

  // Network thread, for a transfer that never reached a worker.
  void DescribeFailure(int32_t code, int32_t detail, HttpEvent* event);

 private:
  // Opens the handles under the lock; false (outcome set) when it fails or
  // Abort came first.
  bool Open(HINTERNET session, const std::wstring& url);
  // The exchange on open handles; sets the outcome.
  void Exchange(HINTERNET request);
  void Fail(int32_t code, DWORD system_error);
  bool Aborted();
  void CloseHandles();

  std::mutex mutex_;  // guards the handles and abort_code_; a leaf
  HINTERNET connect_ = nullptr;
  HINTERNET handle_ = nullptr;
  int32_t abort_code_ = 0;

  // Written by the worker, read by the network thread after the worker's
  // finished report (the queue's lock orders the two).
  bool finished_ = false;  // a reply was read completely
  int32_t code_ = 0;
  int32_t detail_ = 0;
  int32_t status_ = 0;
  std::string body_;
};

}  // namespace netul
