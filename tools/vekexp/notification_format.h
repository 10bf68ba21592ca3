// Decoding the records the library broadcasts to client windows (791 to
// 816) and the requests a client sends (789 to 1001, 8001), from their bytes
// as received: a record shorter than its layout is read as far as it goes,
// the rest as zero; texts end at their first NUL or their array's end.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vekexp {

// The notification's fields: "code", "name", "size" and the record's own
// fields by name.
Json::Value DecodeNotification(uint32_t code, const std::string& bytes);

// One line for a person: the name and the fields that matter.
std::string DescribeNotification(const Json::Value& decoded);

// Builds the request record of `code` from the words of the command line
// (numbers, or texts for 799/801/814); false with `error` saying what the
// code takes. 789/790 take a window handle, `own_window` when none is given.
bool BuildRequest(uint32_t code, const std::vector<std::string>& args, uint32_t own_window,
                  std::string* record, std::string* error);

// The usage line of every request code.
std::string RequestUsage();

}  // namespace vekexp
