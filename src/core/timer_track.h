// The process-wide online-time track handler: its state, the operations the
// track replies use, and the part of a run that reads and changes the state.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/timer_handler.h"
#include "stores/store_lookup.h"

namespace tolvid {

// One object serves every product of the process: the track replies change
// it on the network thread, host calls reset it, and the managers of several
// products run it on their windows' threads. Its lock guards every field and
// is a leaf: no property, store or flow is touched while it is held.
class CTimerTrack : public CTimerHandler {
 public:
  static constexpr int32_t kRunSeconds = 60;
  static constexpr int32_t kBaseAfterReset = 90;
  static constexpr int32_t kMinBase = 30;
  static constexpr int32_t kMaxBase = 300;
  static constexpr int32_t kBaseStep = 60;
  // A track report is due once elapsed reaches base + kReportAfter.
  static constexpr int32_t kReportAfter = 1800;
  // Highest "track_time" published between reports.
  static constexpr int32_t kPublishedCap = 1740;
  // The state at which the day's online time is complete.
  static constexpr int32_t kStateComplete = 4;
  // The online task of the daily task status store.
  static constexpr int32_t kOnlineTaskId = 1002;

  // The fields, as one consistent copy.
  struct Fields {
    int32_t elapsed = 0;
    int32_t base = kBaseAfterReset;
    int32_t state = 0;
    bool waiting = false;
    bool online_task_done = false;
    std::u16string token;
  };

  // What one run does, decided in one step under the lock.
  struct Run {
    enum class Kind {
      kWait,      // a report is out: nothing to do
      kPublish,   // set "track_time" to track_time
      kReport,    // set "track_time" to track_time (1800) and start the track flow
      kComplete,  // state 4 or more: the online task's award with token
    };
    Kind kind = Kind::kWait;
    int32_t track_time = 0;
    std::u16string token;
  };

  // Sets the track state (0 to 4) reported by the service and clears the
  // waiting flag; then publishes it as the product's "track" and takes the
  // online task's done flag from the daily task status store.
  virtual void SetState(int32_t state);
  // Stores the track token for the next report.
  virtual void SetToken(const std::u16string& token);
  // Elapsed time, state, waiting and online-task flags to 0; base to 90
  // seconds (at sign-in and sign-out).
  virtual void Reset();

  // Reset, with elapsed starting at `elapsed` and the given online-task flag
  // and an empty token (the day roll-over).
  void ResetForNewDay(int32_t elapsed, bool online_task_done);
  void SetOnlineTaskDone(bool done);

  // A track report succeeded: the state advances by one, elapsed restarts at
  // 0 and the wait ends. Returns the new state.
  int32_t OnReportDone();
  // A report refused for its token (5001): base grows by 60 seconds, kept
  // between kMinBase and kMaxBase.
  void LengthenBase();
  // A report that could not be started: the wait ends, so the next report
  // comes one full interval later instead of never.
  void CancelWait();

  // The state part of a run: below state 4 and not waiting, elapsed grows
  // by 60 and either the time is published (capped at 1740) or, from base +
  // 1800 on, 1800 is published, elapsed restarts at 0 and the handler waits
  // for the report's reply; from state 4 on, the run completes the day.
  Run Advance();

  Fields fields() const;

 private:
  mutable std::mutex lock_;
  Fields fields_;
};

// The process-wide handler, as the timer handlers provide it (created on
// first use by the provider).
inline CProcessObjectLookup<CTimerTrack>& TimerTrackHandler() {
  static CProcessObjectLookup<CTimerTrack> lookup;
  return lookup;
}

}  // namespace tolvid
