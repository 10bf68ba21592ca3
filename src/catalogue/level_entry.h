// One level of the level table (keyed by its level id in the level store).
#pragma once

#include <cstdint>
#include <string>

namespace tolvid {

struct LevelEntry {
  // Experience at which the level is reached.
  int32_t exp = 0;
  std::u16string md5;
  // Not filled from the catalogue, not stored.
  int32_t reserved_int = 0;
};

}  // namespace tolvid
