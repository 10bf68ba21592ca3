// The minimal variant that task contexts carry in place of OLE automation
// strings and variants: empty, a 32-bit integer or a text.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct Variant {
  enum class Kind { kEmpty, kInt, kText };
  Kind kind = Kind::kEmpty;
  int32_t int_value = 0;
  std::u16string text;

  static Variant FromInt(int32_t v) { return Variant{Kind::kInt, v, {}}; }
  static Variant FromText(std::u16string t) { return Variant{Kind::kText, 0, std::move(t)}; }
};

}  // namespace platform
