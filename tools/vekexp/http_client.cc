/*
 * Performs one blocking GET per call with a fresh libcurl handle and reports either a status and
 * body or an error text.
 */
#include "http_client.h"

#include <curl/curl.h>

#include <memory>

namespace vekexp {
namespace {

constexpr size_t kMaxBody = 8u << 20;

// Returning a count other than the one received makes libcurl fail the transfer, so a body over 8
// MiB (8388608 bytes) yields ok == false with an error.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t bytes = size * count;
  if (body->size() + bytes > kMaxBody) return 0;  // ends the transfer
  body->append(data, bytes);
  return bytes;
}

}  // namespace

HttpResult HttpGet(const std::string& url, long timeout_ms) {
  // Runs once per process; a failed start is remembered and makes each later call fail too.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  HttpResult result;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(ready ? curl_easy_init() : nullptr,
                                              curl_easy_cleanup);
  if (!curl) {
    result.error = "libcurl did not start";
    return result;
  }
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, timeout_ms);
  // "*" bypasses proxies for every host, including those set in the environment.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &result.body);
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    result.error = curl_easy_strerror(code);
    return result;
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
  result.ok = true;
  return result;
}

}  // namespace vekexp
