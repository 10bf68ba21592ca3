// Small JsonCpp helpers shared by the service: bounded parsing, compact
// writing, and reading numbers the way the catalogue readers do.
#pragma once

#include <json/json.h>

#include <string>
#include <string_view>

namespace member_service {

// Parses `text` with a nesting limit; false on any error (never throws).
bool ParseJson(std::string_view text, Json::Value* root);

// Compact JSON text without a trailing line feed.
std::string WriteJson(const Json::Value& value);

// A "numeric" member (integer, unsigned, real or boolean within the signed
// 32-bit range) or, when `allow_text`, a numeric text read like atoi; anything
// else gives `fallback`.
int ReadInt(const Json::Value& value, int fallback, bool allow_text);

// atoi of a text: optional white space and sign, then decimal digits; 0 when
// there are none. Saturates instead of overflowing.
int Atoi(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view text);

}  // namespace member_service
