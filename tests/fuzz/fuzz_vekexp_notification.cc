// Fuzzes the command-line host's decoders: a notification record of any
// code and length is decoded and described without a crash, and request
// words of any content build a record or a refusal with a reason.
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "notification_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes pick a code in and around the range the library
  // uses (789 to 1001, 8001), the rest is the record.
  const uint16_t pick = static_cast<uint16_t>(data[0] | (data[1] << 8));
  const uint32_t code = pick % 2 == 0 ? 780u + (pick >> 1) % 240u : 7990u + (pick >> 1) % 20u;
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const Json::Value decoded = vekexp::DecodeNotification(code, bytes);
  vekexp::DescribeNotification(decoded);
  // The same bytes as request words, split at NUL.
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\0') {
      words.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string record;
  std::string error;
  if (!vekexp::BuildRequest(code, words, 4242, &record, &error) && error.empty()) {
    __builtin_trap();
  }
  return 0;
}
