// The network tests' environment on Windows: WinHTTP for the test's own GETs.
#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string>

#include "net_test_env.h"
#include "net_test_system.h"

namespace nettest {
namespace internal {

namespace {

// Supplies the Windows half of the test environment: process variables, the ".dll" names and a
// blocking WinHTTP GET. UTF-8 texts pass through ToWide first, because the system calls take wide
// strings. HttpGet splits the URL, then opens session, connection and request in that order, since
// each handle is opened from the one before. The handles close themselves in reverse order on
// every return, and a failure at any step gives "".
std::wstring ToWide(const std::string& text) {
  if (text.empty()) return {};
  // The first call only measures. With an explicit byte count no terminator is counted, so the
  // string gets exactly n characters.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

}  // namespace

void SetEnvironment(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(ToWide(name).c_str(), ToWide(value).c_str());
}

const char* LibraryFileName() { return "VekExpLogin.dll"; }

// Nothing to prepare: HttpGet opens and closes a WinHTTP session of its own.
void StartHttpClient() {}

}  // namespace internal

std::string ModuleFileName(const std::string& name) { return name + ".dll"; }

namespace {

// The control replies and catalogue files the tests fetch are far smaller.
constexpr size_t kMaxBody = 64u << 20;
// Applied separately to resolving, connecting, sending and receiving, so a whole GET may last
// longer than this.
constexpr int kTimeoutMs = 10000;

struct InternetHandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

}  // namespace

std::string HttpGet(const std::string& url) {
  std::wstring wide_url = internal::ToWide(url);
  // A component is returned only if its pointer or length is set here. Host and path are copied
  // into the buffers, and one that does not fit makes the split fail.
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  wchar_t host[256];
  wchar_t path[4096];
  parts.lpszHostName = host;
  parts.dwHostNameLength = static_cast<DWORD>(std::size(host));
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = static_cast<DWORD>(std::size(path));
  parts.dwExtraInfoLength = 1;  // the query stays part of the path
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return {};
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  // With a null pointer and a non-zero length going in, lpszExtraInfo comes back pointing into
  // wide_url, which must therefore stay alive. For "/a?b=1" the path is "/a" and this adds "?b=1".
  if (parts.lpszExtraInfo != nullptr) object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  InternetHandle session(WinHttpOpen(L"nettest", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return {};
  WinHttpSetTimeouts(session.get(), kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);
  InternetHandle connection(WinHttpConnect(
      session.get(), std::wstring(host, parts.dwHostNameLength).c_str(), parts.nPort, 0));
  if (!connection) return {};
  const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            flags));
  if (!request) return {};
  // One connection per GET, closed with it: a connection WinHTTP keeps for
  // later would hold up the service's stop.
  DWORD no_keep_alive = WINHTTP_DISABLE_KEEP_ALIVE;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_keep_alive,
                   sizeof(no_keep_alive));
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return {};
  }
  std::string body;
  // A read of zero bytes marks the end of the reply. A failed read or a body over kMaxBody drops
  // what was gathered, so a partial body is not returned.
  for (;;) {
    char chunk[16384];
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), chunk, sizeof(chunk), &got)) return {};
    if (got == 0) return body;
    if (body.size() + got > kMaxBody) return {};
    body.append(chunk, got);
  }
}

}  // namespace nettest
