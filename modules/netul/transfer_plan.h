// What a request asked for when it was sent, captured for its transfer on
// every system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace netul {

struct TransferPlan {
  bool post = false;
  std::string url;                        // UTF-8
  std::vector<std::string> header_lines;  // "Name: value" or "Name;" (empty value)
  std::string post_body;                  // percent-encoded form fields
  int64_t timeout_ms = 0;                 // total; 0 = none
  int64_t connect_timeout_ms = 0;
  bool content_encoding = false;  // ask for and decode compressed replies
};

}  // namespace netul
