#include "user_table.h"

#include <fstream>

namespace member_service {

bool ParseUserTable(std::string_view text, const std::string& name, std::vector<UserAccount>* users,
                    std::string* error) {
  size_t start = 0;
  int number = 0;
  while (start < text.size() && number < kMaxUserTableLines) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    UserAccount user;
    if (!ParseUserArg(line, &user)) {
      *error = name + ":" + std::to_string(number) + ": expected zid:cookie:q:t";
      return false;
    }
    users->push_back(user);
  }
  return true;
}

bool ReadUserTable(const std::string& path, std::vector<UserAccount>* users, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  // Read until the end or past the limit, so that an endless source (a
  // device, a pipe that never ends its line) is refused instead of growing
  // one line without bound.
  std::string text;
  char chunk[1 << 16];
  while (text.size() <= kMaxUserTableBytes && in) {
    in.read(chunk, sizeof(chunk));
    text.append(chunk, static_cast<size_t>(in.gcount()));
  }
  if (text.size() > kMaxUserTableBytes) {
    *error = path + ": user table too large";
    return false;
  }
  return ParseUserTable(text, path, users, error);
}

}  // namespace member_service
