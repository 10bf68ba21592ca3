// The run of the process-wide online-time track handler: publishes the
// track time, starts the track report when it is due, and awards the online
// task once the day's track is complete.
#pragma once

#include <cstdint>

#include "core/timer_track.h"

namespace tolvid {

class CTimerTrackImpl : public CTimerTrack {
 public:
  static constexpr int32_t kTimerId = 1;
  // "track_time" once the online task is done.
  static constexpr int32_t kCompleteTrackTime = 7200;

  // Below state 4 stays registered; from state 4 finishes after the online
  // task's award (or its done state) is settled.
  int32_t OnTimer() override;

  // The process's handler, created on first use and never destroyed.
  static CTimerTrackImpl* Get();
};

}  // namespace tolvid
