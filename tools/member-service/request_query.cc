/*
 * Turns raw query and form text into decoded pairs and checks the signature carried in "guid".
 * ParseQuery and CheckGuid both build on SplitTokens and DecodeToken, but CheckGuid works on the
 * undecoded query, because the signature covers the text as it was sent.
 */
#include "request_query.h"

#include <set>
#include <string_view>

#include "json_util.h"
#include "platform/text.h"
#include "request_signer.h"

namespace member_service {

bool ParseQuery(const std::string& query, QueryPairs* pairs, std::string* problem) {
  if (query.empty()) return true;
  std::set<std::string> seen;
  for (std::string_view token : SplitTokens(query)) {
    if (token.empty()) continue;
    const std::string decoded = DecodeToken(token);
    // The split comes after decoding and at the first "=": "a=b=c" gives the value "b=c", and
    // "a%3Db" reads as a=b.
    const size_t eq = decoded.find('=');
    if (eq == std::string::npos || eq == 0) {
      *problem = "malformed parameter";
      return false;
    }
    std::string name = decoded.substr(0, eq);
    std::string value = decoded.substr(eq + 1);
    if (!IsValidUtf8(name) || !IsValidUtf8(value)) {
      *problem = "parameter is not valid UTF-8";
      return false;
    }
    if (!seen.insert(name).second) {
      *problem = "repeated parameter " + name;
      return false;
    }
    if (pairs->size() >= kMaxParams) {
      *problem = "too many parameters";
      return false;
    }
    pairs->emplace_back(std::move(name), std::move(value));
  }
  return true;
}

bool ParseForm(const std::string& body, QueryPairs* pairs, std::string* problem) {
  // "+" is replaced before the escapes are decoded, so "%2B" still yields a real plus sign.
  std::string spaced = body;
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  return ParseQuery(spaced, pairs, problem);
}

bool CheckGuid(const std::string& query, const std::string& key, RequestLogEntry* entry,
               std::string* guid) {
  const std::vector<std::string_view> tokens = SplitTokens(query);
  size_t index = tokens.size();
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].rfind("guid=", 0) == 0) {
      index = i;
      break;
    }
  }
  // A leading guid has no text before it to sign, so it counts as missing too.
  if (index == tokens.size() || index == 0) {
    entry->signature = "missing";
    return false;
  }
  for (size_t i = index + 1; i < tokens.size(); ++i) {
    if (tokens[i].rfind("qc=", 0) != 0 && tokens[i].rfind("tc=", 0) != 0) {
      entry->signature = "bad";
      return false;
    }
  }
  // The tokens are views into `query`, so the pointer difference is an offset; the 1 taken off is
  // the "&". In "a=1&guid=X" the token starts at 4 and 3 characters are signed. Index 0 was
  // refused above, so this cannot go below zero.
  const size_t signed_length = static_cast<size_t>(tokens[index].data() - query.data()) - 1;
  *guid = DecodeToken(tokens[index].substr(5));
  if (!platform::EqualsNoCase(SignText(std::string_view(query).substr(0, signed_length), key),
                              *guid)) {
    entry->signature = "bad";
    return false;
  }
  entry->signature = "ok";
  return true;
}

}  // namespace member_service
