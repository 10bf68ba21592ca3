// A client window of a product, as client programs of the suite own them:
// class "JxVekExpClient", title "JxVekExpClient_<product>", on the calling
// thread. It keeps every WM_COPYDATA it receives, in order, until taken.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "tolvid/platform.h"

namespace vekexp {

struct Notification {
  uint32_t code = 0;
  std::string bytes;
};

class ClientWindow {
 public:
  ClientWindow() = default;
  ClientWindow(const ClientWindow&) = delete;
  ClientWindow& operator=(const ClientWindow&) = delete;
  ~ClientWindow();

  // Creates the window; false when the platform refused it.
  bool Create(const std::u16string& product);

  // Adds this window to the client list of the product's window `target`
  // (request 789); true when the request was delivered.
  bool Register(VekHwnd target);

  // Sends a request record from this window; true with *reply set when the
  // target answered within timeout_ms.
  bool Send(VekHwnd target, uint32_t code, const void* data, uint32_t size, uint32_t timeout_ms,
            intptr_t* reply);

  // The oldest notification not taken yet, or the oldest of `code`.
  std::optional<Notification> Take();
  std::optional<Notification> Take(uint32_t code);
  bool Has(uint32_t code) const;

  VekHwnd hwnd() const { return hwnd_; }

 private:
  static intptr_t Procedure(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam,
                            void* user);
  VekHwnd hwnd_ = 0;
  std::u16string product_;
  std::deque<Notification> received_;
};

// The window of the product's instance, from its "msg_handle" property value.
inline VekHwnd WindowFromProperty(int64_t value) {
  return static_cast<VekHwnd>(static_cast<uint32_t>(value));
}

}  // namespace vekexp
