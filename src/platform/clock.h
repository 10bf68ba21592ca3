// Time: the 32-bit wrapping tick count, local time and day numbers.
#pragma once

#include <cstdint>

#include "platform/export.h"

namespace platform {

// Milliseconds since an arbitrary start, from CLOCK_MONOTONIC, wrapping at
// 2^32 like GetTickCount.
VEK_PLATFORM_EXPORT uint32_t GetTickCount();

// A broken-down local time (month 1-12, day 1-31, day of week 0 = Sunday).
struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int day_of_week = 0;
};

// Seconds since 1970-01-01 UTC, now.
VEK_PLATFORM_EXPORT int64_t UnixTimeNow();

// The current local time to the millisecond.
VEK_PLATFORM_EXPORT LocalTime LocalTimeNow();

// The local time of a Unix time in seconds (millisecond 0). Times the C
// library cannot convert give the all-zero LocalTime.
VEK_PLATFORM_EXPORT LocalTime ToLocalTime(int64_t unix_seconds);

// The Unix time of a local time (mktime rules, DST resolved by the C library);
// -1 when it cannot be represented.
VEK_PLATFORM_EXPORT int64_t FromLocalTime(const LocalTime& local);

// The local day number of a Unix time: days since 1970-01-01 in local time,
// so two times on the same local calendar day give the same number.
VEK_PLATFORM_EXPORT int64_t LocalDayNumber(int64_t unix_seconds);

}  // namespace platform
