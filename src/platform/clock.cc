/*
 * Converts between Unix seconds and local calendar time through struct tm, whose years count from
 * 1900 and months from 0. Day numbers come from the local date, not from dividing seconds.
 */
#include "platform/clock.h"

#include "platform/local_tm.h"

namespace platform {
namespace {

using internal::ToTm;

// Days from 1970-01-01 to a proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years run from March here, which puts the leap day at the very end.
  year -= month <= 2 ? 1 : 0;
  // Rounds down for negative years: -1 gives era -1, where plain division would give 0.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era has 146097 days. For 1970-01-01 the year is 1969, era 4 and day_of_era 135080, so
  // 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

namespace internal {

LocalTime FromBrokenDown(const struct tm& tm) {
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

}  // namespace internal

LocalTime ToLocalTime(int64_t unix_seconds) {
  struct tm tm;
  if (!ToTm(unix_seconds, &tm)) return LocalTime{};
  return internal::FromBrokenDown(tm);
}

int64_t FromLocalTime(const LocalTime& local) {
  struct tm tm = {};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  // Lets the C library decide on daylight saving; the zero from the initializer would claim
  // standard time.
  tm.tm_isdst = -1;
  int64_t unix_seconds = -1;
  if (!internal::FromTm(&tm, &unix_seconds)) return -1;
  return unix_seconds;
}

int64_t LocalDayNumber(int64_t unix_seconds) {
  struct tm tm;
  if (!ToTm(unix_seconds, &tm)) {
    // Outside what the C library converts: fall back to UTC days.
    return unix_seconds >= 0 ? unix_seconds / 86400 : -((-unix_seconds + 86399) / 86400);
  }
  // Counting dates keeps a 23- or 25-hour day at exactly one day.
  return DaysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1LL, tm.tm_mday);
}

}  // namespace platform
