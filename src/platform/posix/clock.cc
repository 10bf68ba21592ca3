#include "platform/clock.h"

#include <time.h>

namespace platform {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

bool ToTm(int64_t unix_seconds, struct tm* out) {
  const time_t t = static_cast<time_t>(unix_seconds);
  if (static_cast<int64_t>(t) != unix_seconds) return false;
  return localtime_r(&t, out) != nullptr;
}

LocalTime FromTm(const struct tm& tm) {
  LocalTime local;
  local.year = tm.tm_year + 1900;
  local.month = tm.tm_mon + 1;
  local.day = tm.tm_mday;
  local.hour = tm.tm_hour;
  local.minute = tm.tm_min;
  local.second = tm.tm_sec;
  local.day_of_week = tm.tm_wday;
  return local;
}

}  // namespace

uint32_t GetTickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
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
  if (!ToTm(ts.tv_sec, &tm)) return LocalTime{};
  LocalTime local = FromTm(tm);
  local.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return local;
}

LocalTime ToLocalTime(int64_t unix_seconds) {
  struct tm tm;
  if (!ToTm(unix_seconds, &tm)) return LocalTime{};
  return FromTm(tm);
}

int64_t FromLocalTime(const LocalTime& local) {
  struct tm tm = {};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  // mktime returns -1 both for failure and for 1969-12-31 23:59:59; a
  // changed tm_wday tells the two apart.
  tm.tm_wday = -1;
  const time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1) && tm.tm_wday == -1) return -1;
  return static_cast<int64_t>(t);
}

int64_t LocalDayNumber(int64_t unix_seconds) {
  struct tm tm;
  if (!ToTm(unix_seconds, &tm)) {
    // Outside what the C library converts: fall back to UTC days.
    return unix_seconds >= 0 ? unix_seconds / 86400 : -((-unix_seconds + 86399) / 86400);
  }
  return DaysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1LL, tm.tm_mday);
}

}  // namespace platform
