// The process-wide day roll-over handler: its day clock, the operation the
// service replies use to set it from the service time, and the part of a run
// that advances it.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/timer_handler.h"
#include "stores/store_lookup.h"

namespace tolvid {

// One object serves every product of the process: the service replies set
// its clock on the network thread while the managers of several products run
// it on their windows' threads. Its lock guards every field and is a leaf.
class CTimerPassDay : public CTimerHandler {
 public:
  static constexpr int32_t kRunSeconds = 60;
  // The day rolls over at the first run whose clock passes this.
  static constexpr int32_t kLastClockOfDay = 86409;

  // The fields, as one consistent copy.
  struct Fields {
    int32_t day_clock = 0;
    int32_t service_time = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    bool seeded = false;
  };

  // Takes the service time `t` (seconds since 1970): stores it with its
  // local hour, minute and second (each -1 when it cannot be converted) and
  // sets the day clock to the seconds of that local time of day.
  virtual void SetServiceTime(int32_t t);

  // The clock part of a run: adds 60 to the day clock; past 86409 the clock
  // restarts at 0 and the result is true (the day rolled over).
  bool AdvanceDayClock();

  // True the first time it is called in the process (then the run seeds the
  // pseudo-random generator), false afterwards.
  bool TakeSeedTurn();

  Fields fields() const;

 private:
  mutable std::mutex lock_;
  Fields fields_;
};

// The process-wide handler, as the timer handlers provide it (created on
// first use by the provider).
inline CProcessObjectLookup<CTimerPassDay>& TimerPassDayHandler() {
  static CProcessObjectLookup<CTimerPassDay> lookup;
  return lookup;
}

}  // namespace tolvid
