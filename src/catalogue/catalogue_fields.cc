/*
 * Reads typed values out of parsed JSON. The Field functions look a key up with Member and pass
 * the resulting pointer to a value reader, whose bool tells whether the value was usable.
 * FindMembers instead resolves several keys in one pass over an object.
 */
#include "catalogue/catalogue_fields.h"

#include "net/json_reply.h"

namespace tolvid {

bool ReadNumericField(const Json::Value& object, std::string_view key, int32_t* out) {
  return ReadNumeric(Member(object, key), out);
}

bool ReadNumberOrTextField(const Json::Value& object, std::string_view key, int32_t* out) {
  return ReadNumberOrText(Member(object, key), out);
}

bool ReadTextField(const Json::Value& object, std::string_view key, std::u16string* out) {
  return ReadString(Member(object, key), out);
}

bool ReadUtf8Field(const Json::Value& object, std::string_view key, std::string_view* out) {
  return ReadUtf8(Member(object, key), out);
}

bool ReadNumberOrText(const Json::Value* value, int32_t* out) {
  if (value == nullptr) return false;
  // Any string counts as found, even an empty one; its number is whatever AtoiClamped makes of the
  // text.
  if (value->isString()) {
    std::string_view text;
    ReadUtf8(value, &text);
    *out = AtoiClamped(text);
    return true;
  }
  return ReadNumeric(value, out);
}

bool ReadText(const Json::Value* value, std::u16string* out) { return ReadString(value, out); }

bool ReadUtf8(const Json::Value* value, std::string_view* out) {
  if (value == nullptr || !value->isString()) return false;
  const char* begin = nullptr;
  const char* end = nullptr;
  // An empty view still returns true; false means null or not a string. The view points into the
  // value's own storage, so it must not outlive it.
  if (!value->getString(&begin, &end) || begin == nullptr) {
    *out = {};
  } else {
    *out = std::string_view(begin, static_cast<size_t>(end - begin));
  }
  return true;
}

void FindMembers(const Json::Value& object, const std::string_view* keys, size_t count,
                 const Json::Value** slots) {
  // Cleared before the type check, so a non-object leaves every slot null. Keys "a", "b" against
  // {"b":1} give null and a pointer into object.
  for (size_t i = 0; i < count; ++i) slots[i] = nullptr;
  if (!object.isObject()) return;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const char* end = nullptr;
    const char* begin = it.memberName(&end);
    if (begin == nullptr) continue;
    const std::string_view name(begin, static_cast<size_t>(end - begin));
    for (size_t i = 0; i < count; ++i) {
      if (keys[i].size() == name.size() && keys[i] == name) {
        // If keys repeats a name, only its first slot is filled.
        slots[i] = &*it;
        break;
      }
    }
  }
}

int32_t AtoiWide(std::u16string_view text) {
  // Only white space, a sign and ASCII digits matter; the first other unit
  // ends the number, so stopping at the first non-ASCII unit is exact.
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) {
    if (c > 0x7F) break;
    narrow.push_back(static_cast<char>(c));
  }
  // For u"42é7" narrow holds "42" here.
  return AtoiClamped(narrow);
}

}  // namespace tolvid
