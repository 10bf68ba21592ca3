#include "catalogue/catalogue_fields.h"

#include "net/json_reply.h"

namespace tolvid {

bool ReadNumericField(const Json::Value& object, std::string_view key, int32_t* out) {
  return ReadNumeric(Member(object, key), out);
}

bool ReadNumberOrTextField(const Json::Value& object, std::string_view key, int32_t* out) {
  const Json::Value* value = Member(object, key);
  if (value == nullptr) return false;
  std::string_view text;
  if (value->isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (value->getString(&begin, &end) && begin != nullptr) {
      text = std::string_view(begin, static_cast<size_t>(end - begin));
    }
    *out = AtoiClamped(text);
    return true;
  }
  return ReadNumeric(value, out);
}

bool ReadTextField(const Json::Value& object, std::string_view key, std::u16string* out) {
  return ReadString(Member(object, key), out);
}

bool ReadUtf8Field(const Json::Value& object, std::string_view key, std::string_view* out) {
  const Json::Value* value = Member(object, key);
  if (value == nullptr || !value->isString()) return false;
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value->getString(&begin, &end) || begin == nullptr) {
    *out = {};
  } else {
    *out = std::string_view(begin, static_cast<size_t>(end - begin));
  }
  return true;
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
  return AtoiClamped(narrow);
}

}  // namespace tolvid
