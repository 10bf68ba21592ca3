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

// The same rules on a member already found (null: absent); numeric only is
// ReadNumeric of net/json_reply.h.
bool ReadNumberOrText(const Json::Value* value, int32_t* out);
bool ReadText(const Json::Value* value, std::u16string* out);
bool ReadUtf8(const Json::Value* value, std::string_view* out);

// The members of `object` named `keys[0..count)`, found in one pass over the
// object: slots[i] is the member keys[i], or null when absent (or when
// `object` is not an object). Cheaper than one lookup per key for records
// that are read whole.
void FindMembers(const Json::Value& object, const std::string_view* keys, size_t count,
                 const Json::Value** slots);

// atoi of a wide text, as ReadNumberOrTextField reads strings.
int32_t AtoiWide(std::u16string_view text);

}  // namespace tolvid
