/*
 * Reads the system clocks and converts between Unix seconds and local calendar time. Tick counts
 * come from the monotonic clock, so setting the wall clock does not move them; the other times
 * follow the wall clock.
 */
#include "platform/clock.h"

#include <time.h>

#include "platform/local_tm.h"

namespace platform {

namespace internal {

bool ToTm(int64_t unix_seconds, struct tm* out) {
  const time_t t = static_cast<time_t>(unix_seconds);
  // The round trip catches a time_t too narrow for the value.
  if (static_cast<int64_t>(t) != unix_seconds) return false;
  return localtime_r(&t, out) != nullptr;
}

bool FromTm(struct tm* tm, int64_t* unix_seconds) {
  // mktime returns -1 both for failure and for 1969-12-31 23:59:59; a
  // changed tm_wday tells the two apart.
  tm->tm_wday = -1;
  const time_t t = mktime(tm);
  if (t == static_cast<time_t>(-1) && tm->tm_wday == -1) return false;
  *unix_seconds = static_cast<int64_t>(t);
  return true;
}

}  // namespace internal

uint32_t GetTickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days; unsigned
  // subtraction of two counts still works across one wrap.
  return static_cast<uint32_t>(ms);
}

int64_t UnixTimeNow() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

LocalTime LocalTimeNow() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  if (!internal::ToTm(ts.tv_sec, &tm)) return LocalTime{};
  LocalTime local = internal::FromBrokenDown(tm);
  local.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return local;
}

}  // namespace platform
