// A small blocking HTTP GET over libcurl for the tool's own checks: the
// member service's control log and whether a configured host answers.
#pragma once

#include <string>

namespace vekexp {

struct HttpResult {
  bool ok = false;    // a reply came
  long status = 0;    // its HTTP status
  std::string body;   // at most 8 MiB
  std::string error;  // why no reply came
};

// GET of `url` with a total time limit.
HttpResult HttpGet(const std::string& url, long timeout_ms);

}  // namespace vekexp
