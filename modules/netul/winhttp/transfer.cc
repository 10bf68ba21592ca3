/*
 * Runs one HTTP exchange with blocking WinHTTP calls and records its outcome for a later event.
 * Perform, on a worker thread, opens the handles, sends the request, reads the reply and closes
 * the handles, leaving the result in members. Abort comes from another thread: it stores a code
 * and closes the same handles, which makes a blocked call return. The mutex guards the handles and
 * the abort code. Describe belongs after Perform has returned and turns the recorded outcome into
 * a finished or failed event.
 */
#include "transfer.h"

#include <zlib.h>

#include <charconv>
#include <string_view>

#include "http_request.h"
#include "netul_errors.h"
#include "platform/text.h"
#include "text_encoding.h"
#include "transfer_event.h"

namespace netul {
namespace {

// Transport codes of failed events: the numbers libcurl gives the same
// failures, so callers see one set of codes on every system; the WinHTTP
// error itself goes into error_detail.
enum TransportCode : int32_t {
  kUnsupportedProtocol = 1,
  kUrlMalformed = 3,
  kCannotResolve = 6,
  kCannotConnect = 7,
  kWeirdServerReply = 8,
  kPartialFile = 18,
  kTimedOut = 28,
  kSslConnect = 35,
  kEmptyReply = 52,
  kReceiveError = 56,
  kPeerCertificate = 60,
  kBadContentEncoding = 61,
};

constexpr DWORD kReadChunk = 64 * 1024;

// Errors without a case of their own become kReceiveError, even when sending failed; the callers
// keep the WinHTTP number as the detail.
int32_t TransportCodeOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return kUnsupportedProtocol;
    case ERROR_WINHTTP_INVALID_URL:
      return kUrlMalformed;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return kCannotResolve;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return kCannotConnect;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return kWeirdServerReply;
    case ERROR_WINHTTP_TIMEOUT:
      return kTimedOut;
    // Problems with the server's certificate get their own code, apart from the handshake failures
    // below.
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      return kPeerCertificate;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return kSslConnect;
    default:
      return kReceiveError;
  }
}

std::wstring Wide(std::string_view utf8) {
  const std::u16string text = platform::Utf8ToUtf16(utf8);
  // wchar_t is 16 bits wide on Windows, so the UTF-16 units are copied one for one.
  return std::wstring(text.begin(), text.end());
}

// A header of the reply as UTF-8, "" when it is missing.
std::string QueryHeader(HINTERNET request, DWORD which) {
  wchar_t buffer[256];
  DWORD size = sizeof(buffer);
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, buffer, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  // WinHTTP gives the length in bytes without the terminator: "gzip" comes back as 8, which makes
  // 4 units.
  return platform::Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(buffer), size / sizeof(wchar_t)));
}

// Inflates a gzip, zlib or raw deflate body into `out`, at most
// kMaxReplyBytes; 0, kNetErrTooLarge or kBadContentEncoding.
int32_t Inflate(const std::string& in, bool raw, std::string* out) {
  z_stream stream{};
  // Negative window bits tell zlib to expect no header at all; adding 32 makes it detect a zlib or
  // gzip header by itself.
  if (inflateInit2(&stream, raw ? -MAX_WBITS : MAX_WBITS + 32) != Z_OK) return kBadContentEncoding;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  std::string decoded;
  int rc = Z_OK;
  char chunk[16 * 1024];
  int32_t result = 0;
  while (rc != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof(chunk);
    rc = inflate(&stream, Z_NO_FLUSH);
    // This also catches Z_BUF_ERROR, which inflate returns when the input has run out and it can
    // make no progress, so a truncated body ends the loop.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      result = kBadContentEncoding;
      break;
    }
    const size_t produced = sizeof(chunk) - stream.avail_out;
    // The limit is checked before appending, so decoded.size() never exceeds kMaxReplyBytes and
    // the subtraction cannot wrap. A small body that expands enormously stops here.
    if (produced > kMaxReplyBytes - decoded.size()) {
      result = kNetErrTooLarge;
      break;
    }
    decoded.append(chunk, produced);
    if (rc == Z_OK && produced == 0 && stream.avail_in == 0) {
      result = kBadContentEncoding;  // the stream ends before its end marker
      break;
    }
  }
  inflateEnd(&stream);
  // `out` changes only on success, so a caller can try again with another format after a failure.
  if (result == 0) out->swap(decoded);
  return result;
}

}  // namespace

CTransfer::CTransfer(CHttpRequest* request, TransferPlan plan)
    : CTransferBase(request, std::move(plan)) {}

CTransfer::~CTransfer() { CloseHandles(); }

// Clearing the members lets this run again from the destructor after Perform, or after Abort,
// without closing a handle twice. The request handle goes before the connection it was opened on.
void CTransfer::CloseHandles() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  if (connect_ != nullptr) WinHttpCloseHandle(connect_);
  handle_ = nullptr;
  connect_ = nullptr;
}

void CTransfer::Abort(int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first code stays; a later Abort does not replace the reason.
  if (abort_code_ == 0) abort_code_ = code;
  // Closing the request handle ends the worker's blocking call on it.
  if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  if (connect_ != nullptr) WinHttpCloseHandle(connect_);
  handle_ = nullptr;
  connect_ = nullptr;
}

// Lets Exchange tell a call that failed because Abort closed its handle from a real network
// failure.
bool CTransfer::Aborted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return abort_code_ != 0;
}

// Only records the failure; Describe builds the event from it. No lock is taken here because the
// network calls Describe after the worker's report has come through the queue.
void CTransfer::Fail(int32_t code, DWORD system_error) {
  code_ = code;
  detail_ = static_cast<int32_t>(system_error);
}

void CTransfer::Perform(HINTERNET session) {
  const std::wstring url = Wide(plan_.url);
  // If Open fails after connecting, connect_ stays set until the destructor closes it.
  if (!Open(session, url)) return;
  HINTERNET request = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    request = handle_;
  }
  // Abort may have cleared the handle since Open returned. There is then nothing to exchange, and
  // Describe reports the abort code.
  if (request != nullptr) Exchange(request);
  CloseHandles();
}

bool CTransfer::Open(HINTERNET session, const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // A length of -1 with a null pointer asks WinHttpCrackUrl to point into `url` instead of copying
  // that part.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
    const DWORD error = GetLastError();
    Fail(TransportCodeOf(error), error);
    return false;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";
  // The library sends its URLs escaped as it signed them: WinHTTP's own
  // escaping would change bytes of the query ('{', '"', '}').
  DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= WINHTTP_FLAG_SECURE;

  // Held from the abort check until the handles are stored: an Abort either comes first and is
  // seen here, or comes later and finds the handles to close. WinHttpConnect does not contact the
  // server yet, so the lock is not held across network waits.
  std::lock_guard<std::mutex> lock(mutex_);
  if (abort_code_ != 0) return false;
  connect_ = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
  if (connect_ != nullptr) {
    handle_ = WinHttpOpenRequest(connect_, plan_.post ? L"POST" : L"GET", path.c_str(), nullptr,
                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  }
  // handle_ is also null when WinHttpConnect failed, so one check covers both calls.
  if (handle_ == nullptr) {
    const DWORD error = GetLastError();
    Fail(kNetErrSetup, error);
    return false;
  }
  // Redirects are delivered to the caller as replies: a Cookie header would
  // follow one to any host. No cookie store either: every request carries
  // exactly the headers its caller gave.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(handle_, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
  DWORD no_cookies = WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(handle_, WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies, sizeof(no_cookies));
  // The total timeout is the network thread's (it aborts the transfer); each
  // blocking step is bounded by it too (-1: none).
  const int connect_ms =
      plan_.connect_timeout_ms > 0 ? static_cast<int>(plan_.connect_timeout_ms) : -1;
  const int total_ms = plan_.timeout_ms > 0 ? static_cast<int>(plan_.timeout_ms) : -1;
  // The connect limit applies to name resolution and connecting, the total limit to each send and
  // receive.
  WinHttpSetTimeouts(handle_, connect_ms, connect_ms, total_ms, total_ms);
  // Waiting for the response headers has a separate limit that WinHttpSetTimeouts does not set.
  // Without a total timeout, -1 becomes 0xFFFFFFFF here.
  DWORD response_ms = static_cast<DWORD>(total_ms);
  WinHttpSetOption(handle_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms,
                   sizeof(response_ms));
  return true;
}

// Every return before the last line leaves finished_ false, so Describe reports a failure. A
// return without Fail means that an abort ended the call.
void CTransfer::Exchange(HINTERNET request) {
  std::string headers;
  bool has_content_type = false;
  for (const std::string& line : plan_.header_lines) {
    std::string_view text = line;
    // "Name;" is a header with an empty value.
    if (!text.empty() && text.back() == ';' && text.find(':') == std::string_view::npos) {
      // "X-Test;" is sent as "X-Test:". A line such as "A: b;" contains a colon and is sent
      // unchanged.
      headers.append(text.substr(0, text.size() - 1)).append(":\r\n");
    } else {
      headers.append(text).append("\r\n");
    }
    // Ending the name at either character makes "Content-Type: x" and "Content-Type;" both count
    // as the caller's choice, which suppresses the default below.
    const std::string_view name = TrimSpace(text.substr(0, text.find_first_of(":;")));
    if (platform::EqualsNoCase(name, "content-type")) has_content_type = true;
  }
  if (plan_.post && !has_content_type) {
    headers += "Content-Type: application/x-www-form-urlencoded\r\n";
  }
  // WinHTTP's own decompression is not switched on, so the reply arrives still encoded and is
  // inflated below.
  if (plan_.content_encoding) headers += "Accept-Encoding: gzip, deflate\r\n";
  const std::wstring wide_headers = Wide(headers);

  void* body = plan_.post ? const_cast<char*>(plan_.post_body.data()) : WINHTTP_NO_REQUEST_DATA;
  const DWORD body_size = plan_.post ? static_cast<DWORD>(plan_.post_body.size()) : 0;
  // A header length of -1 makes WinHTTP measure the terminated string. Giving the body size twice
  // says that the whole body goes out with this call. The response is awaited only if sending
  // succeeded, so the error read below belongs to the call that failed.
  if (!WinHttpSendRequest(
          request, wide_headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : wide_headers.c_str(),
          static_cast<DWORD>(-1), body, body_size, body_size, 0) ||
      !WinHttpReceiveResponse(request, nullptr)) {
    const DWORD error = GetLastError();
    if (!Aborted()) Fail(TransportCodeOf(error), error);
    return;
  }

  DWORD status = 0;
  DWORD size = sizeof(status);
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  status_ = static_cast<int32_t>(status);
  // Stored before the body is read, so a later failure, such as a body cut short, still carries
  // the HTTP status.
  request_->SetStatus(status_);

  // The copy is made before the temporary string that the trimmed view points into is destroyed.
  const std::string encoding(TrimSpace(QueryHeader(request, WINHTTP_QUERY_CONTENT_ENCODING)));
  const bool encoded = !encoding.empty() && !platform::EqualsNoCase(encoding, "identity");
  if (encoded && !plan_.content_encoding) {
    // Without content encoding the body must be what the server stored.
    Fail(kNetErrContentEncoding, 0);
    return;
  }
  const std::string length_text = QueryHeader(request, WINHTTP_QUERY_CONTENT_LENGTH);
  uint64_t length = 0;
  bool has_length = false;
  if (!length_text.empty()) {
    auto [end, ec] =
        std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
    // A length that overflows 64 bits is over the limit too, so both cases are refused before any
    // body is read. Text that is not a number leaves has_length false, and the length checks below
    // are skipped.
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && length > kMaxReplyBytes)) {
      Fail(kNetErrTooLarge, 0);
      return;
    }
    has_length = ec == std::errc();
  }

  std::string raw;
  for (;;) {
    char chunk[kReadChunk];
    DWORD read = 0;
    if (!WinHttpReadData(request, chunk, sizeof(chunk), &read)) {
      const DWORD error = GetLastError();
      if (Aborted()) return;
      // With a length of 1000 and 400 bytes read, the reply counts as partial, and the detail
      // still holds the WinHTTP error.
      Fail(has_length && raw.size() < length ? kPartialFile : TransportCodeOf(error), error);
      return;
    }
    if (read == 0) break;
    // Needed even after the length check above, since a reply may state no length. raw never
    // exceeds the limit, so the subtraction cannot wrap.
    if (read > kMaxReplyBytes - raw.size()) {
      Fail(kNetErrTooLarge, 0);
      return;
    }
    raw.append(chunk, read);
  }
  // The stated length counts bytes as transferred, so it is compared before inflating.
  if (has_length && raw.size() < length) {
    Fail(kPartialFile, 0);
    return;
  }
  if (encoded) {
    const bool gzip_or_zlib = platform::EqualsNoCase(encoding, "gzip") ||
                              platform::EqualsNoCase(encoding, "x-gzip") ||
                              platform::EqualsNoCase(encoding, "deflate");
    // An encoding not listed above, such as "br", fails without an attempt to decode it.
    int32_t rc = gzip_or_zlib ? Inflate(raw, false, &body_) : kBadContentEncoding;
    // Some servers send raw deflate data as "deflate".
    if (rc == kBadContentEncoding && platform::EqualsNoCase(encoding, "deflate")) {
      rc = Inflate(raw, true, &body_);
    }
    if (rc != 0) {
      Fail(rc, 0);
      return;
    }
  } else {
    body_.swap(raw);
  }
  // Set last, when body_ is complete, because Describe looks at this flag first.
  finished_ = true;
}

// A complete reply wins over an abort that came too late; otherwise the abort code wins over any
// transport error.
void CTransfer::Describe(HttpEvent* event) {
  int32_t aborted = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted = abort_code_;
  }
  if (finished_) {
    DescribeFinished(body_, status_, event);
    return;
  }
  if (aborted != 0) {
    DescribeFailure(aborted, 0, event);
  } else {
    // The fallback keeps a failed event from carrying code 0 when no reason was recorded.
    DescribeFailure(code_ != 0 ? code_ : kEmptyReply, detail_, event);
  }
}

// The network also calls this directly when it ends a transfer early, with its own code; the
// status comes from the transfer either way.
void CTransfer::DescribeFailure(int32_t code, int32_t detail, HttpEvent* event) {
  DescribeFailed(code, detail, status_, event);
}

}  // namespace netul
