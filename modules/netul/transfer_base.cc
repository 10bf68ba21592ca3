/*
 * Keeps a request and its plan together for one transfer and releases the request reference on
 * destruction.
 */
#include "transfer_base.h"

#include <utility>

#include "http_request.h"

namespace netul {

CTransferBase::CTransferBase(CHttpRequest* request, TransferPlan plan)
    : request_(request), plan_(std::move(plan)) {}

CTransferBase::~CTransferBase() { request_->Release(); }

uint32_t CTransferBase::id() const { return request_->GetId(); }

}  // namespace netul
