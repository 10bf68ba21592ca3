// The request object of the network module. The user configures it (headers,
// form fields, options), sends it once and releases it once; the module holds
// its own reference while the request is in flight, so the object and the
// reply body outlive a Release made inside OnEvent. Configuration is frozen
// once a Send is accepted: later changes are refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "abi/netul_abi.h"

namespace netul {

class CRequestQueue;

class CHttpRequest final : public IHttpRequest {
 public:
  // A request that hands itself over through `queue`; one user reference.
  explicit CHttpRequest(std::shared_ptr<CRequestQueue> queue);
  CHttpRequest(const CHttpRequest&) = delete;
  CHttpRequest& operator=(const CHttpRequest&) = delete;

  // Any thread; the callback is read when the event is delivered.
  void SetCallback(IHttpTaskCallback* callback) override;
  // Accepts once (non-zero): method 0 GET or 1 POST, an http:// or https://
  // URL, while the network runs. A refused request stays unsent.
  int Send(int32_t method, const char16_t* url) override;
  // Non-zero while the request is accepted and its event not yet delivered;
  // the event then is a failure with kNetErrCancelled (or the outcome that
  // was already on its way).
  int Cancel() override;
  // Drops one reference; the last one frees the object.
  void Release() override;
  // The status of the latest status line received, 0 before one arrives.
  int32_t GetStatus() override;
  // Refused (0) when name or value is null, the name is empty or holds a
  // character outside the header token set, the value holds CR, LF or
  // another control character but tab, or after Send.
  int AddHeader(const char16_t* name, const char16_t* value) override;
  void ClearHeaders() override;
  // Name and value are percent-encoded as UTF-8; refused for a null or empty
  // name, a null value or after Send.
  int AddPostField(const char16_t* name, const char16_t* value) override;
  void ClearPostFields() override;
  int Reserved9() override { return 0; }
  int Reserved10() override { return 0; }
  int Reserved11() override { return 0; }
  // "timeout" (seconds, total; 0 none), "connect_timeout" (seconds; 0 the
  // default: the total timeout capped at 10 s, or 10 s without one),
  // "gzip" and "ungzip" (compressed replies are asked for and decoded only
  // while both are non-zero; both start at 0). Negative values, unknown names
  // and calls after Send are refused (0).
  int SetOption(const char* name, int32_t value) override;
  int Reserved13() override { return 0; }
  int Reserved14() override { return 0; }
  int Reserved15() override { return 0; }
  uint32_t GetId() override { return id_; }

  // Module side: takes one more reference.
  void AddRef();
  // Module side, network thread: the callback set last, or null.
  IHttpTaskCallback* callback() const { return callback_.load(std::memory_order_acquire); }
  // Module side, network thread: the status line of the reply arrived.
  void SetStatus(int32_t status) { status_.store(status, std::memory_order_relaxed); }
  // Module side, network thread: the event is about to be delivered.
  void MarkDelivered() { phase_.store(kDelivered, std::memory_order_release); }
  // Module side: Cancel was called after the request was accepted.
  bool cancel_requested() const { return cancel_requested_.load(std::memory_order_acquire); }

 private:
  enum Phase : int { kIdle, kInFlight, kDelivered };
  ~CHttpRequest() = default;

  const uint32_t id_;
  const std::shared_ptr<CRequestQueue> queue_;
  std::atomic<int> refs_{1};
  std::atomic<IHttpTaskCallback*> callback_{nullptr};
  std::atomic<int32_t> status_{0};
  std::atomic<int> phase_{kIdle};
  std::atomic<bool> cancel_requested_{false};

  std::mutex mutex_;  // guards the configuration below
  std::vector<std::string> header_lines_;
  std::vector<std::string> post_fields_;  // "name=value", encoded
  int32_t timeout_s_ = 0;
  int32_t connect_timeout_s_ = 0;
  bool gzip_ = false;
  bool ungzip_ = false;
};

}  // namespace netul
