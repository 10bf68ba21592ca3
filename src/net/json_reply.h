// Safe reading of service replies with JsonCpp: a bounded parse that never
// throws, member access that never inserts, and number conversions that never
// throw or overflow.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvid {

// Codes of the replies that cannot be used.
inline constexpr int32_t kReplyNotJsonObject = 336600;
inline constexpr int32_t kReplyGuidMismatch = 336601;

// Deepest nesting a reply may have; deeper replies fail to parse.
inline constexpr int kMaxReplyDepth = 200;

// Parses the JSON value at the start of `body` into `root`; false on any
// syntax error in it or nesting deeper than kMaxReplyDepth. Text after a
// complete value is ignored.
bool ParseJson(std::string_view body, Json::Value* root);

// The member `name` of an object value, or null (non-object or missing).
const Json::Value* Member(const Json::Value& value, std::string_view name);

// The "errno" of a reply root: integer, unsigned, real and boolean values give
// their value clamped to the signed 32-bit range (a non-zero value never
// becomes 0); a string gives the number its leading digits spell (atoi, with
// clamping); anything else gives 0.
int32_t ReadErrno(const Json::Value& root);

// "Numeric": an integer, unsigned, real (truncated toward zero) or boolean
// value in the signed 32-bit range; a value out of range, or of another
// kind, counts as absent (false, out untouched).
bool ReadNumeric(const Json::Value* value, int32_t* out);

// A signed integer value (JSON integer without fraction or exponent) in the
// signed 32-bit range; anything else counts as absent.
bool ReadSignedInt(const Json::Value* value, int32_t* out);

// A string value converted from UTF-8 (invalid bytes become U+FFFD) up to
// its first NUL, since every record, data file and segment that carries a
// text ends it there; false for any other kind.
bool ReadString(const Json::Value* value, std::u16string* out);

// atoi of 8-bit text: optional leading white space and sign, digits up to the
// first other character, 0 when none; saturates at the 32-bit limits.
int32_t AtoiClamped(std::string_view text);

}  // namespace tolvid
