// Fuzzes the member service's signature routines: the first input byte sizes
// the key, the rest is a raw query. Signatures are 32 lower-case hexadecimal
// digits, independent of token order and of how a token's bytes are escaped,
// and the guid check accepts exactly the signature computed over the text
// before "&guid=".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "request_log.h"
#include "request_query.h"
#include "request_signer.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool IsLowerHex32(const std::string& text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string EncodeAll(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string Join(const std::vector<std::string>& tokens) {
  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i != 0) out += '&';
    out += tokens[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t key_size = std::min<size_t>(data[0] % 40, size - 1);
  const std::string key(reinterpret_cast<const char*>(data) + 1, key_size);
  const std::string text(reinterpret_cast<const char*>(data) + 1 + key_size, size - 1 - key_size);

  const std::string signature = member_service::SignText(text, key);
  Check(IsLowerHex32(signature));

  std::vector<std::string> tokens;
  bool has_guid_token = false;
  for (std::string_view token : member_service::SplitTokens(text)) {
    tokens.emplace_back(token);
    has_guid_token = has_guid_token || token.rfind("guid=", 0) == 0;
  }
  // Reordered tokens and tokens with every byte escaped sign the same.
  std::vector<std::string> reordered(tokens.rbegin(), tokens.rend());
  Check(member_service::SignText(Join(reordered), key) == signature);
  std::vector<std::string> escaped;
  for (const std::string& token : tokens) {
    escaped.push_back(EncodeAll(member_service::DecodeToken(token)));
  }
  Check(member_service::SignText(Join(escaped), key) == signature);

  // The fuzzed text itself as a signed query: an accepted guid matches.
  member_service::RequestLogEntry entry;
  std::string guid;
  if (member_service::CheckGuid(text, key, &entry, &guid)) {
    Check(entry.signature == "ok" && guid.size() == 32);
  } else {
    Check(entry.signature == "bad" || entry.signature == "missing");
  }

  // The text signed as the client signs it, with cookie values after it.
  if (!has_guid_token) {
    std::string upper = signature;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c; });
    for (const std::string& sent : {signature, upper}) {
      const std::string query = text + "&guid=" + sent + "&qc=1&tc=2";
      entry = {};
      Check(member_service::CheckGuid(query, key, &entry, &guid));
      Check(entry.signature == "ok" && guid == sent);
    }
    std::string wrong = signature;
    wrong[size % 32] = wrong[size % 32] == '0' ? '1' : '0';
    entry = {};
    Check(!member_service::CheckGuid(text + "&guid=" + wrong, key, &entry, &guid));
    Check(entry.signature == "bad");
    // Anything but cookie values after the guid is refused.
    entry = {};
    Check(!member_service::CheckGuid(text + "&guid=" + signature + "&x=1", key, &entry, &guid));
    Check(entry.signature == "bad");
  }

  const int level = static_cast<int>(size) - 100;
  Check(IsLowerHex32(member_service::ScoreSignature(level, text, key)));
  return 0;
}
