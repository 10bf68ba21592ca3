// The network tests' environment on Linux: libcurl for the test's own GETs.
#include <curl/curl.h>
#include <stdlib.h>

#include <memory>

#include "net_test_env.h"
#include "net_test_system.h"

namespace nettest {
namespace internal {

// Supplies the Linux half of the test environment: setenv, the ".so" names and a blocking libcurl
// GET. HttpGet lets Collect gather the body and drops it when the transfer fails, so a broken
// transfer reads as "".
void SetEnvironment(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

const char* LibraryFileName() { return "libvekexplogin.so"; }

void StartHttpClient() { curl_global_init(CURL_GLOBAL_DEFAULT); }

}  // namespace internal

std::string ModuleFileName(const std::string& name) { return name + ".so"; }

namespace {

// libcurl treats a return smaller than the chunk as a write error and aborts the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

std::string HttpGet(const std::string& url) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return {};
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(curl.get()) != CURLE_OK) return {};
  return body;
}

}  // namespace nettest
