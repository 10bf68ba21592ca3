// Differential fuzzing of the embedded-text reader against the JSON library:
// whatever text the reader takes, the library must take too and mean the
// same by it (kinds, strings, members, elements). A difference traps.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalogue/embedded_json.h"
#include "embedded_json_compare.h"
#include "net/json_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tolvid::CEmbeddedJson json;
  if (!json.Parse(text)) return 0;
  Json::Value value;
  if (!tolvid::ParseJson(text, &value)) __builtin_trap();
  if (!cattest::SameAs(json, json.root(), value)) __builtin_trap();
  return 0;
}
