/*
 * Owns one platform window and a queue of the copy-data messages it receives. Create passes the
 * object's address to the platform, and Procedure uses it to append to the queue that Take and Has
 * read. Register is a fixed request sent through Send, so Create must come first to supply the
 * sender's handle.
 */
#include "client_window.h"

#include <algorithm>

#include "platform/text.h"
#include "tolvid/records.h"

namespace vekexp {

ClientWindow::~ClientWindow() {
  if (hwnd_ != 0) VekDestroyWindow(hwnd_);
}

bool ClientWindow::Create(const std::u16string& product) {
  product_ = product;
  const std::u16string title = u"JxVekExpClient_" + product;
  // The platform holds this pointer for Procedure, so the object must stay at its address while
  // the window exists.
  hwnd_ = VekCreateWindow(u"JxVekExpClient", title.c_str(), &ClientWindow::Procedure, this);
  return hwnd_ != 0;
}

bool ClientWindow::Register(VekHwnd target) {
  // Zero-initialised, so fields not set below are sent as zero.
  tolvid::ClientWindowRequest request{};
  request.size = sizeof(request);
  request.window = hwnd_;
  platform::CopyToArray(product_, request.product_key, std::size(request.product_key));
  intptr_t reply = 0;
  return Send(target, tolvid::kReqAddClient, &request, sizeof(request), 5000, &reply);
}

bool ClientWindow::Send(VekHwnd target, uint32_t code, const void* data, uint32_t size,
                        uint32_t timeout_ms, intptr_t* reply) {
  return VekSendCopyData(target, hwnd_, code, data, size, timeout_ms, reply) == 1;
}

std::optional<Notification> ClientWindow::Take() {
  if (received_.empty()) return std::nullopt;
  Notification first = std::move(received_.front());
  received_.pop_front();
  return first;
}

// Leaves the other notifications in order: with codes 5, 7, 5 queued, taking 7 leaves 5, 5.
std::optional<Notification> ClientWindow::Take(uint32_t code) {
  const auto found = std::find_if(received_.begin(), received_.end(),
                                  [code](const Notification& n) { return n.code == code; });
  if (found == received_.end()) return std::nullopt;
  Notification taken = std::move(*found);
  received_.erase(found);
  return taken;
}

bool ClientWindow::Has(uint32_t code) const {
  return std::any_of(received_.begin(), received_.end(),
                     [code](const Notification& n) { return n.code == code; });
}

// The result is the sender's reply: 1 for a queued message, 0 for anything else.
intptr_t ClientWindow::Procedure(VekHwnd, uint32_t msg, uintptr_t, intptr_t lparam, void* user) {
  if (msg != VEK_WM_COPYDATA || lparam == 0) return 0;
  auto* self = static_cast<ClientWindow*>(user);
  const auto* copy = reinterpret_cast<const VekCopyData*>(lparam);
  Notification n;
  n.code = static_cast<uint32_t>(copy->code);
  if (copy->data != nullptr && copy->size > 0) {
    // Copied because the sender's buffer is only valid while the message is handled. A message
    // without data is still queued, with empty bytes.
    n.bytes.assign(static_cast<const char*>(copy->data), copy->size);
  }
  self->received_.push_back(std::move(n));
  return 1;
}

}  // namespace vekexp
