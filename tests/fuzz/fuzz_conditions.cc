// Fuzzes condition documents and combining expressions: the bytes as a
// condition document (parse, condition reader, handlers, combination) and as
// an expression, both as UTF-8 converted to UTF-16 and with each byte taken
// as one code unit. Nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conditions/condition_evaluator.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const int32_t document = tolvid::EvaluateConditionText(bytes);
  if (document != 0 && document != 1) __builtin_trap();
  const int32_t utf8 = tolvid::EvaluateExpression(platform::Utf8ToUtf16(bytes));
  std::u16string units(bytes.begin(), bytes.end());
  const int32_t raw = tolvid::EvaluateExpression(units);
  if ((utf8 != 0 && utf8 != 1) || (raw != 0 && raw != 1)) __builtin_trap();
  return 0;
}
