/*
 * Keeps a local time-of-day clock that service time sets and timer runs advance until it rolls
 * over.
 */
#include "core/timer_pass_day.h"

#include "platform/clock.h"

namespace tolvid {

void CTimerPassDay::SetServiceTime(int32_t t) {
  const platform::LocalTime local = platform::ToLocalTime(t);
  // The all-zero time is the platform's conversion failure.
  const bool converted = local.year != 0;
  const int32_t hour = converted ? local.hour : -1;
  const int32_t minute = converted ? local.minute : -1;
  const int32_t second = converted ? local.second : -1;
  std::lock_guard<std::mutex> hold(lock_);
  fields_.service_time = t;
  fields_.hour = hour;
  fields_.minute = minute;
  fields_.second = second;
  // A failed conversion gives (-60 - 1) * 60 - 1 = -3661, delaying the next roll-over.
  fields_.day_clock = (hour * 60 + minute) * 60 + second;
}

bool CTimerPassDay::AdvanceDayClock() {
  std::lock_guard<std::mutex> hold(lock_);
  fields_.day_clock += kRunSeconds;
  // Counting from 0, run 1440 reaches 86400 and returns false; run 1441 reaches 86460 and rolls
  // over.
  if (fields_.day_clock <= kLastClockOfDay) return false;
  fields_.day_clock = 0;
  return true;
}

bool CTimerPassDay::TakeSeedTurn() {
  std::lock_guard<std::mutex> hold(lock_);
  // Test and set share one lock hold, so two threads cannot both get true.
  if (fields_.seeded) return false;
  fields_.seeded = true;
  return true;
}

CTimerPassDay::Fields CTimerPassDay::fields() const {
  std::lock_guard<std::mutex> hold(lock_);
  return fields_;
}

}  // namespace tolvid
