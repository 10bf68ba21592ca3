// One section of the percent table: `count` users have an experience between
// `low` and `high`.
#pragma once

#include <cstdint>

namespace tolvid {

struct PercentSection {
  int32_t low = 0;
  int32_t high = 0;
  int32_t count = 0;
};

}  // namespace tolvid
