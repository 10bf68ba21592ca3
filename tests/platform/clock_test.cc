#include "platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <string>

namespace {

// Sets a POSIX TZ rule (no zone database needed) for one test.
class TimeZone {
 public:
  explicit TimeZone(const char* rule) {
    const char* old = std::getenv("TZ");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    setenv("TZ", rule, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_old_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_old_ = false;
  std::string old_;
};

TEST(GetTickCount, IsMonotonicMillisecondsCutTo32Bits) {
  // The steady clock reads the same CLOCK_MONOTONIC; the tick count is its
  // milliseconds modulo 2^32.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const uint32_t tick = platform::GetTickCount();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  EXPECT_LE(static_cast<uint32_t>(tick - static_cast<uint32_t>(before)),
            static_cast<uint32_t>(after - before));
}

TEST(LocalTime, ConvertsBothWaysInTheLocalZone) {
  TimeZone zone("EST5");
  // 2024-04-03 14:05:07 UTC is 09:05:07 at UTC-5.
  const platform::LocalTime local = platform::ToLocalTime(1712153107);
  EXPECT_EQ(local.year, 2024);
  EXPECT_EQ(local.month, 4);
  EXPECT_EQ(local.day, 3);
  EXPECT_EQ(local.hour, 9);
  EXPECT_EQ(local.minute, 5);
  EXPECT_EQ(local.second, 7);
  EXPECT_EQ(local.day_of_week, 3);  // Wednesday
  EXPECT_EQ(platform::FromLocalTime(local), 1712153107);
  // 1969-12-31 23:59:59 UTC is a valid time, not the failure value.
  TimeZone utc("UTC0");
  EXPECT_EQ(platform::FromLocalTime(platform::ToLocalTime(-1)), -1);
  const platform::LocalTime now = platform::LocalTimeNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_LT(now.millisecond, 1000);
}

TEST(LocalDayNumber, FollowsTheLocalCalendarDay) {
  TimeZone zone("EST5");
  // 2024-04-03 01:00 UTC is 2024-04-02 20:00 local: day 19815 (2024-04-02).
  EXPECT_EQ(platform::LocalDayNumber(1712106000), 19815);
  // The local day runs from 05:00 UTC to 04:59:59 UTC the next day.
  EXPECT_EQ(platform::LocalDayNumber(1712120399), 19815);  // 04:59:59 UTC
  EXPECT_EQ(platform::LocalDayNumber(1712120400), 19816);  // 05:00:00 UTC
  // Before 1970 in local time the day number is negative.
  EXPECT_EQ(platform::LocalDayNumber(0), -1);
  EXPECT_EQ(platform::LocalDayNumber(-86400 * 365), -366);
}

}  // namespace
