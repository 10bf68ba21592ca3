// Field readers of the catalogue files. Each takes the member `key` of an
// object (a null or non-object value has no members) and changes its output
// only when the member has the kind the field accepts, so a missing member,
// one of the wrong JSON kind and a number outside the signed 32-bit range all
// keep the field's default. Keys are matched exactly.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvid {

// "Numeric only": an integer, unsigned, real (truncated toward zero) or
// boolean value in the signed 32-bit range.
bool ReadNumericField(const Json::Value& object, std::string_view key, int32_t* out);

// "Numeric or numeric text": as ReadNumericField, or a string read like
// atoi (leading white space and sign, digits up to the first other
// character, 0 when none; a text beyond the 32-bit range saturates).
bool ReadNumberOrTextField(const Json::Value& object, std::string_view key, int32_t* out);

// A text field: a string value, converted from UTF-8.
bool ReadTextField(const Json::Value& object, std::string_view key, std::u16string* out);

// The UTF-8 bytes of a string member, for the readers of embedded JSON texts;
// false for any other kind.
bool ReadUtf8Field(const Json::Value& object, std::string_view key, std::string_view* out);

// atoi of a wide text, as ReadNumberOrTextField reads strings.
int32_t AtoiWide(std::u16string_view text);

}  // namespace tolvid
