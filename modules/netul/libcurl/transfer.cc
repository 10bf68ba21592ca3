#include "transfer.h"

#include <cerrno>
#include <charconv>
#include <new>
#include <string_view>

#include "http_request.h"
#include "netul_errors.h"
#include "platform/text.h"
#include "text_encoding.h"
#include "transfer_event.h"

namespace netul {
namespace {

constexpr std::string_view kContentEncoding = "content-encoding";
constexpr std::string_view kContentLength = "content-length";

}  // namespace

CTransfer::CTransfer(CHttpRequest* request, TransferPlan plan)
    : CTransferBase(request, std::move(plan)) {}

CTransfer::~CTransfer() {
  easy_.reset();
  headers_.reset();
}

CURL* CTransfer::TakeEasy() { return easy_.release(); }

CURLcode CTransfer::Prepare(CURL* spare, bool fixed_set) {
  if (spare == nullptr) fixed_set = false;
  easy_.reset(spare != nullptr ? spare : curl_easy_init());
  if (!easy_) return CURLE_OUT_OF_MEMORY;
  for (const std::string& line : plan_.header_lines) {
    curl_slist* grown = curl_slist_append(headers_.get(), line.c_str());
    if (grown == nullptr) return CURLE_OUT_OF_MEMORY;
    headers_.release();
    headers_.reset(grown);
  }
  if (plan_.post) {
    // A form body is small; waiting for "100 Continue" only adds a round trip.
    curl_slist* grown = curl_slist_append(headers_.get(), "Expect:");
    if (grown == nullptr) return CURLE_OUT_OF_MEMORY;
    headers_.release();
    headers_.reset(grown);
  }
  return Configure(fixed_set);
}

CURLcode CTransfer::Configure(bool fixed_set) {
  CURL* e = easy_.get();
  CURLcode rc = CURLE_OK;
  auto set = [&rc](CURLcode r) {
    if (rc == CURLE_OK) rc = r;
  };
  if (!fixed_set) {
    set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
    // The Cookie header would follow a redirect to any host: redirects are
    // delivered to the caller as replies instead.
    set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
    // Signals are not ours to take: timeouts use the multi handle's clock and
    // the network thread blocks SIGPIPE.
    set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
    // Name lookups run on libcurl's resolver threads. Ending a transfer whose
    // lookup is still running (its timeout, a cancel, HttpUninit) would join
    // that thread and so stall the network thread until the system resolver
    // answers; this leaves the thread to finish and free itself instead. The
    // module is never unmapped (linked with -z nodelete), so such a thread can
    // always return into libcurl.
    set(curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L));
    set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CTransfer::OnBody));
    set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CTransfer::OnHeader));
  }
  // The options of this transfer, every one of them set (also to its
  // default), so a handle kept from an earlier GET needs no reset: nothing
  // of that transfer carries over.
  set(curl_easy_setopt(e, CURLOPT_PRIVATE, this));
  set(curl_easy_setopt(e, CURLOPT_URL, plan_.url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(plan_.timeout_ms)));
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(plan_.connect_timeout_ms)));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, this));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, this));
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get()));
  // "": every encoding libcurl can decode; the body limit applies after
  // decoding.
  set(curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, plan_.content_encoding ? "" : nullptr));
  if (plan_.post) {
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(plan_.post_body.size())));
    set(curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, plan_.post_body.c_str()));
  } else {
    set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
  }
  return rc;
}

size_t CTransfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<CTransfer*>(self);
  size_t bytes = size * count;
  if (bytes > kMaxReplyBytes - t->body_.size()) {
    t->abort_code_ = kNetErrTooLarge;
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    t->body_.append(data, bytes);
  } catch (const std::bad_alloc&) {
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

size_t CTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<CTransfer*>(self);
  size_t bytes = size * count;
  return t->TakeHeaderLine(std::string_view(data, bytes)) ? bytes : 0;
}

// Returns false to stop the transfer (abort_code_ says why).
bool CTransfer::TakeHeaderLine(std::string_view line) {
  line = TrimSpace(line);
  if (line.size() > 5 && line.substr(0, 5) == "HTTP/") {
    // A status line starts each response (also an interim 1xx one).
    size_t space = line.find(' ');
    int status = 0;
    if (space != std::string_view::npos) {
      std::string_view digits = line.substr(space + 1, 3);
      std::from_chars(digits.data(), digits.data() + digits.size(), status);
    }
    status_ = status;
    request_->SetStatus(status);
    return true;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view name = TrimSpace(line.substr(0, colon));
  std::string_view value = TrimSpace(line.substr(colon + 1));
  if (!plan_.content_encoding && platform::EqualsNoCase(name, kContentEncoding)) {
    // Without content encoding the body must be what the server stored.
    if (!value.empty() && !platform::EqualsNoCase(value, "identity")) {
      abort_code_ = kNetErrContentEncoding;
      return false;
    }
  } else if (platform::EqualsNoCase(name, kContentLength) && status_ >= 200) {
    // Refuse an announced oversized body before reading any of it.
    uint64_t length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && length > kMaxReplyBytes)) {
      abort_code_ = kNetErrTooLarge;
      return false;
    }
  }
  return true;
}

void CTransfer::DescribeResult(CURLcode result, HttpEvent* event) {
  if (result == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    status_ = static_cast<int32_t>(status);
    request_->SetStatus(status_);
    DescribeFinished(body_, status_, event);
    return;
  }
  if (abort_code_ != 0) {
    DescribeFailure(abort_code_, 0, event);
    return;
  }
  long os_errno = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &os_errno);
  DescribeFailure(static_cast<int32_t>(result), static_cast<int32_t>(os_errno), event);
}

void CTransfer::DescribeFailure(int32_t code, int32_t detail, HttpEvent* event) {
  DescribeFailed(code, detail, status_, event);
}

}  // namespace netul
