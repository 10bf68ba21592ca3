// Fuzzes the member service's query and form parsers with arbitrary raw
// queries: token splitting loses nothing, decoding never grows a token, and
// every accepted parameter list survives being encoded and parsed again.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "json_util.h"
#include "request_query.h"
#include "request_signer.h"

namespace {

using member_service::QueryPairs;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Percent-encodes every byte but the unreserved ones; with `form`, a space
// becomes "+".
std::string Encode(const std::string& text, bool form) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (form && c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string EncodePairs(const QueryPairs& pairs, bool form) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += Encode(name, form) + '=' + Encode(value, form);
  }
  return out;
}

// What every accepted parameter list satisfies.
void CheckPairs(const QueryPairs& pairs) {
  Check(pairs.size() <= member_service::kMaxParams);
  std::set<std::string> names;
  for (const auto& [name, value] : pairs) {
    Check(!name.empty() && name.find('=') == std::string::npos);
    Check(member_service::IsValidUtf8(name) && member_service::IsValidUtf8(value));
    Check(names.insert(name).second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string query(reinterpret_cast<const char*>(data), size);

  const auto tokens = member_service::SplitTokens(query);
  std::string joined;
  size_t amps = 0;
  for (char c : query) amps += c == '&';
  Check(tokens.size() == amps + 1);
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i != 0) joined += '&';
    joined.append(tokens[i]);
    const std::string decoded = member_service::DecodeToken(tokens[i]);
    Check(decoded.size() <= tokens[i].size());
    if (tokens[i].find('%') == std::string_view::npos) Check(decoded == tokens[i]);
    Check(member_service::DecodeToken(Encode(decoded, false)) == decoded);
  }
  Check(joined == query);

  QueryPairs pairs;
  std::string problem;
  if (member_service::ParseQuery(query, &pairs, &problem)) {
    CheckPairs(pairs);
    QueryPairs again;
    Check(member_service::ParseQuery(EncodePairs(pairs, false), &again, &problem));
    Check(again == pairs);
  } else {
    Check(!problem.empty());
  }

  QueryPairs form;
  problem.clear();
  if (member_service::ParseForm(query, &form, &problem)) {
    CheckPairs(form);
    // A "+" in a form is a space; a literal plus only comes from its escape.
    const bool escaped_plus =
        query.find("%2B") != std::string::npos || query.find("%2b") != std::string::npos;
    for (const auto& [name, value] : form) {
      Check(escaped_plus ||
            (name.find('+') == std::string::npos && value.find('+') == std::string::npos));
    }
    QueryPairs again;
    Check(member_service::ParseForm(EncodePairs(form, true), &again, &problem));
    Check(again == form);
  } else {
    Check(!problem.empty());
  }
  return 0;
}
