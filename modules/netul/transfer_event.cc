/*
 * Builds the closing event of a transfer, resetting the whole struct first so that a reused event
 * keeps no old fields.
 */
#include "transfer_event.h"

namespace netul {

void DescribeFinished(const std::string& body, int32_t status, HttpEvent* event) {
  *event = HttpEvent{};
  event->size = sizeof(HttpEvent);
  event->kind = kHttpEventFinished;
  event->body = body.c_str();
  // The size is passed separately because a body may contain zero bytes.
  event->body_size = static_cast<uint32_t>(body.size());
  event->http_status = status;
}

void DescribeFailed(int32_t code, int32_t detail, int32_t status, HttpEvent* event) {
  *event = HttpEvent{};
  event->size = sizeof(HttpEvent);
  event->kind = kHttpEventFailed;
  event->error_code = code;
  event->error_detail = detail;
  event->body = "";
  event->http_status = status;
}

}  // namespace netul
