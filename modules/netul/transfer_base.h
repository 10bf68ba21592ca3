// What a transfer holds alike on every system: its request, of which it owns
// one module reference, and the plan captured when the request was sent.
#pragma once

#include <cstdint>

#include "transfer_plan.h"

namespace netul {

class CHttpRequest;

class CTransferBase {
 public:
  CTransferBase(const CTransferBase&) = delete;
  CTransferBase& operator=(const CTransferBase&) = delete;

  CHttpRequest* request() const { return request_; }
  uint32_t id() const;
  const TransferPlan& plan() const { return plan_; }

 protected:
  // Takes over one module reference of `request`, dropped by the destructor
  // once the system's transfer has closed its handles.
  CTransferBase(CHttpRequest* request, TransferPlan plan);
  ~CTransferBase();

  CHttpRequest* const request_;
  const TransferPlan plan_;
};

}  // namespace netul
