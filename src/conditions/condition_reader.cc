#include "conditions/condition_reader.h"

#include <string>

#include "net/json_reply.h"
#include "platform/text.h"

namespace tolvid {
namespace {

// "cid" and "type": a string read like atoi, a number or boolean by the
// integer conversion (a number outside the 32-bit range is skipped), any
// other kind 0.
int32_t ReadInteger(const Json::Value& object, const char* key) {
  const Json::Value* value = Member(object, key);
  if (value == nullptr) return 0;
  if (value->isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!value->getString(&begin, &end) || begin == nullptr) return 0;
    return AtoiClamped(std::string_view(begin, static_cast<size_t>(end - begin)));
  }
  int32_t number = 0;
  ReadNumeric(value, &number);
  return number;
}

// A text member; any other kind leaves the member empty.
void ReadText(const Json::Value& object, const char* key, std::u16string* out) {
  ReadString(Member(object, key), out);
}

// "level" and "val": a string as it stands, an integer or boolean as its
// decimal text, a real as the decimal text of its integer part (when that
// fits 64 bits); any other kind leaves `out` empty.
void ReadValueText(const Json::Value& object, const char* key, std::u16string* out) {
  const Json::Value* value = Member(object, key);
  if (value == nullptr) return;
  switch (value->type()) {
    case Json::stringValue:
      ReadString(value, out);
      return;
    case Json::intValue:
      *out = platform::ToWide(value->asInt64());
      return;
    case Json::uintValue:
      *out = platform::Utf8ToUtf16(std::to_string(value->asUInt64()));
      return;
    case Json::realValue: {
      const double d = value->asDouble();
      if (d > -9.2e18 && d < 9.2e18) *out = platform::ToWide(static_cast<long long>(d));
      return;
    }
    case Json::booleanValue:
      *out = value->asBool() ? u"1" : u"0";
      return;
    default:
      return;
  }
}

}  // namespace

int32_t ReadCondition(const Json::Value& object, int32_t task_id, ConditionRecord* out) {
  *out = ConditionRecord{};
  out->cid = ReadInteger(object, "cid");
  out->type = ReadInteger(object, "type");
  switch (out->type) {
    case 2:
      ReadText(object, "filename", &out->filename);
      ReadText(object, "fver", &out->value);
      ReadText(object, "path", &out->path);
      ReadText(object, "op", &out->op);
      return 1;
    case 3:
      ReadText(object, "fver", &out->value);
      ReadText(object, "op", &out->op);
      return 1;
    case 8:
      ReadValueText(object, "level", &out->value);
      ReadText(object, "op", &out->op);
      return 1;
    case 10:
      ReadValueText(object, "val", &out->value);
      out->filename = platform::ToWide(task_id);
      ReadText(object, "op", &out->op);
      return 1;
    case 11:
      ReadValueText(object, "val", &out->value);
      ReadText(object, "op", &out->op);
      return 1;
    default:
      return 0;
  }
}

}  // namespace tolvid
