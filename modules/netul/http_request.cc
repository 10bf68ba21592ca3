/*
 * Collects a request's configuration and turns it into a transfer for the network thread. Setters
 * work under mutex_ and only while phase_ is kIdle; Send copies the settings into a TransferPlan,
 * moves the phase to kInFlight and pushes a CTransfer that holds its own reference. If the queue
 * refuses it, the phase returns to kIdle and the request can be sent again. Callback, status and
 * the cancel flag are atomics, since they pass between threads without the mutex.
 */
#include "http_request.h"

#include <cstring>
#include <string_view>

#include "platform/text.h"
#include "request_queue.h"
#include "text_encoding.h"
#include "transfer.h"

namespace netul {
namespace {

constexpr int64_t kDefaultConnectTimeoutMs = 10'000;

// Skips 0 when the counter wraps: after 4294967295 the sum is 0, so the loop runs again and gives
// 1. Relaxed order is enough because only the number itself must be distinct.
uint32_t NextRequestId() {
  static std::atomic<uint32_t> counter{0};
  uint32_t id;
  do {
    id = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  } while (id == 0);
  return id;
}

bool IsTokenChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating null of its string, so a null character has to be excluded
  // separately.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool IsValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// Rejects CR and LF (header injection) and every other control byte but tab.
bool IsValidHeaderValue(std::string_view value) {
  for (char c : value) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as below 0x20;
    // the cast lets them pass.
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         platform::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

CHttpRequest::CHttpRequest(std::shared_ptr<CRequestQueue> queue)
    : id_(NextRequestId()), queue_(std::move(queue)) {}

void CHttpRequest::SetCallback(IHttpTaskCallback* callback) {
  callback_.store(callback, std::memory_order_release);
}

int CHttpRequest::Send(int32_t method, const char16_t* url) {
  if ((method != 0 && method != 1) || url == nullptr) return 0;
  try {
    std::string utf8_url = platform::Utf16ToUtf8(url);
    if (!StartsWithNoCase(utf8_url, "http://") && !StartsWithNoCase(utf8_url, "https://")) {
      return 0;
    }
    TransferPlan plan;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The test and the switch to kInFlight share one lock, so of two concurrent Sends only one
      // gets through.
      if (phase_.load(std::memory_order_acquire) != kIdle) return 0;
      plan.post = method == 1;
      plan.url = std::move(utf8_url);
      // Copied, not moved, so the settings are still there if the queue refuses the transfer.
      plan.header_lines = header_lines_;
      if (plan.post) {
        for (size_t i = 0; i < post_fields_.size(); ++i) {
          // The fields "a=1" and "b=2" become "a=1&b=2".
          if (i != 0) plan.post_body.push_back('&');
          plan.post_body += post_fields_[i];
        }
      }
      // Widened before multiplying: as int32_t the product would overflow above 2147483 seconds.
      plan.timeout_ms = int64_t{timeout_s_} * 1000;
      if (connect_timeout_s_ > 0) {
        // With no connect timeout set, a total of 5 s gives 5000 ms, while 30 s or no total gives
        // 10000 ms.
        plan.connect_timeout_ms = int64_t{connect_timeout_s_} * 1000;
      } else if (plan.timeout_ms > 0 && plan.timeout_ms < kDefaultConnectTimeoutMs) {
        plan.connect_timeout_ms = plan.timeout_ms;
      } else {
        plan.connect_timeout_ms = kDefaultConnectTimeoutMs;
      }
      plan.content_encoding = gzip_ && ungzip_;
      // From here on the configuration is frozen, and the event may be
      // delivered as soon as the hand-over below succeeds.
      phase_.store(kInFlight, std::memory_order_release);
    }

    // The transfer holds the module's reference until the event is delivered.
    AddRef();
    std::unique_ptr<CTransfer> transfer(new (std::nothrow) CTransfer(this, std::move(plan)));
    if (!transfer) {
      phase_.store(kIdle, std::memory_order_release);
      // Takes back the AddRef above. The user's reference remains, so the count cannot reach zero
      // here.
      refs_.fetch_sub(1, std::memory_order_acq_rel);
      return 0;
    }
    if (!queue_->PushSend(transfer)) {
      // Refused (the network is shutting down): nothing was handed over, and
      // the transfer still holds a reference.
      phase_.store(kIdle, std::memory_order_release);
      transfer.reset();
      return 0;
    }
    // Accepted: the event may already have been delivered and the user's
    // reference dropped inside it, so `this` must not be touched any more.
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

int CHttpRequest::Cancel() {
  if (phase_.load(std::memory_order_acquire) != kInFlight) return 0;
  // Set before the id is queued, so the flag is already there when the queued cancel is handled.
  cancel_requested_.store(true, std::memory_order_release);
  // Refused only while shutting down, which fails the request anyway.
  queue_->PushCancel(id_);
  return 1;
}

void CHttpRequest::AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }

void CHttpRequest::Release() {
  // The acquire-release order makes writes by other holders visible to the thread that deletes.
  // The destructor is private, so objects must live on the heap and end here.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int32_t CHttpRequest::GetStatus() { return status_.load(std::memory_order_relaxed); }

int CHttpRequest::AddHeader(const char16_t* name, const char16_t* value) {
  if (name == nullptr || value == nullptr) return 0;
  try {
    std::string n = platform::Utf16ToUtf8(name);
    std::string v = platform::Utf16ToUtf8(value);
    if (!IsValidHeaderName(n) || !IsValidHeaderValue(v)) return 0;
    std::string_view trimmed = TrimSpace(v);
    // libcurl reads "Name:" as "drop this header" and "Name;" as an empty one.
    std::string line;
    line.reserve(n.size() + 2 + trimmed.size());
    // A value "b" for "X-A" gives "X-A: b", and an empty value gives "X-A;", which libcurl sends
    // as a header without content.
    line.append(n).append(trimmed.empty() ? ";" : ": ").append(trimmed);
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_.load(std::memory_order_acquire) != kIdle) return 0;
    header_lines_.push_back(std::move(line));
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

// After Send this does nothing, and unlike AddHeader it cannot tell the caller so.
void CHttpRequest::ClearHeaders() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (phase_.load(std::memory_order_acquire) != kIdle) return;
  header_lines_.clear();
}

int CHttpRequest::AddPostField(const char16_t* name, const char16_t* value) {
  if (name == nullptr || value == nullptr || *name == u'\0') return 0;
  try {
    // Both parts are encoded before joining, so "=" or "&" inside them cannot be taken for
    // separators; "&" becomes "%26".
    std::string field = PercentEncode(platform::Utf16ToUtf8(name)) + "=" +
                        PercentEncode(platform::Utf16ToUtf8(value));
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_.load(std::memory_order_acquire) != kIdle) return 0;
    post_fields_.push_back(std::move(field));
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

void CHttpRequest::ClearPostFields() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (phase_.load(std::memory_order_acquire) != kIdle) return;
  post_fields_.clear();
}

int CHttpRequest::SetOption(const char* name, int32_t value) {
  if (name == nullptr || value < 0) return 0;
  // Names are compared exactly, including case, and a later call for the same option replaces the
  // earlier value.
  std::string_view option(name);
  std::lock_guard<std::mutex> lock(mutex_);
  if (phase_.load(std::memory_order_acquire) != kIdle) return 0;
  if (option == "timeout") {
    timeout_s_ = value;
  } else if (option == "connect_timeout") {
    connect_timeout_s_ = value;
  } else if (option == "gzip") {
    gzip_ = value != 0;
  } else if (option == "ungzip") {
    ungzip_ = value != 0;
  } else {
    return 0;
  }
  return 1;
}

}  // namespace netul
