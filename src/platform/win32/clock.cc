/*
 * Reads the system clock as a tick count, as Unix seconds and as local calendar fields, and
 * converts between Unix seconds and the C library's broken-down local time. The functions share no
 * state.
 */
#include "platform/clock.h"

#include <windows.h>

#include <ctime>

#include "platform/local_tm.h"

namespace platform {
namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochFileTime = 116444736000000000LL;

}  // namespace

namespace internal {

// The C library's local time, which follows the system's time zone.
bool ToTm(int64_t unix_seconds, struct tm* out) {
  const __time64_t t = static_cast<__time64_t>(unix_seconds);
  return _localtime64_s(out, &t) == 0;
}

bool FromTm(struct tm* tm, int64_t* unix_seconds) {
  const __time64_t t = _mktime64(tm);
  // The library's error value is also the second before 1970 began, so that one time is refused
  // too.
  if (t == static_cast<__time64_t>(-1)) return false;
  *unix_seconds = static_cast<int64_t>(t);
  return true;
}

}  // namespace internal

// The leading colons reach the system's function; without them this would call itself.
uint32_t GetTickCount() { return ::GetTickCount(); }

int64_t UnixTimeNow() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  // For example, 116444736010000000 ticks leave 10000000 after the subtraction, which is second 1.
  return (ticks - kUnixEpochFileTime) / 10000000;
}

LocalTime LocalTimeNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  LocalTime local;
  local.year = st.wYear;
  local.month = st.wMonth;
  local.day = st.wDay;
  local.hour = st.wHour;
  local.minute = st.wMinute;
  local.second = st.wSecond;
  local.millisecond = st.wMilliseconds;
  local.day_of_week = st.wDayOfWeek;
  return local;
}

}  // namespace platform
