// The user table file of the service (--users): one "zid:cookie:q:t" line per
// user (see ParseUserArg), "#" starts a comment line, empty lines and CR LF
// line ends are accepted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "member_state.h"

namespace member_service {

// The largest user table file read, and the most lines read from it (later
// lines are ignored).
constexpr size_t kMaxUserTableBytes = 16u << 20;
constexpr int kMaxUserTableLines = 100000;

// Appends the users of the table text `text` to `users`; false with `error`
// naming `name` and the line when a line is malformed.
bool ParseUserTable(std::string_view text, const std::string& name, std::vector<UserAccount>* users,
                    std::string* error);

// Reads the user table file `path` and appends its users; false with `error`
// set when it cannot be read, is larger than kMaxUserTableBytes or has a
// malformed line.
bool ReadUserTable(const std::string& path, std::vector<UserAccount>* users, std::string* error);

}  // namespace member_service
