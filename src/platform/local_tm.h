// The C library's local-time conversions, which each backend reaches through
// its own calls; the broken-down time arithmetic over them is shared.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/clock.h"

namespace platform::internal {

// The local broken-down time of a Unix time; false when the C library cannot
// convert it.
bool ToTm(int64_t unix_seconds, struct tm* out);

// The Unix time of a local broken-down time (DST resolved by the C library,
// tm normalised as mktime does); false when it cannot be represented.
bool FromTm(struct tm* tm, int64_t* unix_seconds);

// The fields of a broken-down time (millisecond 0).
LocalTime FromBrokenDown(const struct tm& tm);

}  // namespace platform::internal
