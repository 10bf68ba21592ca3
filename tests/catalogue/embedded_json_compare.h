// Whether an embedded-JSON node means what the JSON library's value of the
// same text means: the same kinds, string bytes, members (a repeated name
// by its last value) and array elements. Numbers compare by kind only.
#pragma once

#include <json/value.h>

#include <set>
#include <string>

#include "catalogue/embedded_json.h"

namespace cattest {

inline bool SameAs(const tolvid::CEmbeddedJson& json, const tolvid::CEmbeddedJson::Node* node,
                   const Json::Value& value) {
  using Kind = tolvid::CEmbeddedJson::Kind;
  switch (node->kind) {
    case Kind::kNull:
      return value.isNull();
    case Kind::kFalse:
      return value.isBool() && !value.asBool();
    case Kind::kTrue:
      return value.isBool() && value.asBool();
    case Kind::kNumber:
      return value.isNumeric() && !value.isBool();
    case Kind::kString: {
      if (!value.isString()) return false;
      const char* begin = nullptr;
      const char* end = nullptr;
      value.getString(&begin, &end);
      return std::string(begin, end) == node->text;
    }
    case Kind::kArray: {
      if (!value.isArray()) return false;
      Json::ArrayIndex i = 0;
      for (auto* c = json.Child(node); c != nullptr; c = json.Next(c), ++i) {
        if (i >= value.size() || !SameAs(json, c, value[i])) return false;
      }
      return i == value.size();
    }
    case Kind::kObject: {
      if (!value.isObject()) return false;
      std::set<std::string> names;
      for (auto* c = json.Child(node); c != nullptr; c = json.Next(c)) {
        names.emplace(c->key);
        const Json::Value* member = value.find(c->key.data(), c->key.data() + c->key.size());
        if (member == nullptr || !SameAs(json, json.Member(node, c->key), *member)) return false;
      }
      return names.size() == value.size();
    }
  }
  return false;
}

}  // namespace cattest
