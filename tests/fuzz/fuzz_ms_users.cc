// Fuzzes the member service's user table (--users files and --user arguments) and
// its Cookie lookup: every accepted user has its four parts, a table written
// back reads to the same users, and a Cookie header finds a user only by that
// user's exact cookie text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "member_state.h"
#include "user_table.h"

namespace {

using member_service::UserAccount;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool Same(const UserAccount& a, const UserAccount& b) {
  return a.zid == b.zid && a.cookie == b.cookie && a.q == b.q && a.t == b.t;
}

bool SameList(const std::vector<UserAccount>& a, const std::vector<UserAccount>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!Same(a[i], b[i])) return false;
  }
  return true;
}

std::string ArgText(const UserAccount& user) {
  return user.zid + ":" + user.cookie + ":" + user.q + ":" + user.t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  UserAccount one;
  if (member_service::ParseUserArg(text, &one)) {
    Check(!one.zid.empty() && !one.cookie.empty() && !one.q.empty() && !one.t.empty());
    Check(one.zid.find(':') == std::string::npos && one.q.find(':') == std::string::npos &&
          one.t.find(':') == std::string::npos);
    Check(ArgText(one) == text);
  }

  std::vector<UserAccount> users;
  std::string error;
  if (!member_service::ParseUserTable(text, "users", &users, &error)) {
    Check(error.rfind("users:", 0) == 0);
    return 0;
  }
  std::string table;
  for (const UserAccount& user : users) {
    Check(!user.zid.empty() && user.zid[0] != '#' && user.zid.find('\n') == std::string::npos);
    Check(user.cookie.find('\n') == std::string::npos && user.t.find('\n') == std::string::npos);
    // CR LF line ends keep a trailing CR of the last part.
    table += ArgText(user) + "\r\n";
  }
  std::vector<UserAccount> again;
  Check(member_service::ParseUserTable(table, "again", &again, &error));
  Check(SameList(users, again));

  const std::string path = vekfuzz::ScratchDir() + "/users";
  vekfuzz::PutFile(path, data, size);
  std::vector<UserAccount> from_file;
  Check(member_service::ReadUserTable(path, &from_file, &error));
  Check(SameList(users, from_file));

  // Cookie lookups: each user's cookie finds the first user with that text,
  // and the input's last line as a header finds only an exact match.
  const member_service::CMemberState state(nullptr, users);
  for (const UserAccount& user : users) {
    const auto found = state.FindByCookie(user.cookie);
    Check(found.has_value() && found->cookie == user.cookie);
    const auto by_zid = state.FindByZid(user.zid);
    Check(by_zid.has_value() && by_zid->zid == user.zid);
  }
  const size_t last = text.rfind('\n');
  const std::string header = last == std::string::npos ? text : text.substr(last + 1);
  if (const auto found = state.FindByCookie(header)) Check(found->cookie == header);
  return 0;
}
