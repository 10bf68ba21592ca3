/*
 * Counts online time in 60-second runs and decides under one lock whether a run publishes,
 * reports, waits or completes the day. Advance opens a wait when a report falls due; OnReportDone,
 * SetState, CancelWait or a reset ends it, and until then the count stands still.
 */
#include "core/timer_track.h"

#include <algorithm>

#include "stores/today_task_status.h"
#include "support/share_data.h"

namespace tolvid {

void CTimerTrack::SetState(int32_t state) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    fields_.state = state;
    fields_.waiting = false;
  }
  // The lock is released by here: SetOnlineTaskDone below takes the same non-recursive mutex, so
  // calling it under the lock would deadlock.
  const std::u16string key = product_key();
  SetIntProperty(key, u"track", state);
  CTodayTaskStatus* store = TodayTaskStatusStores().Find(key);
  SetOnlineTaskDone(store != nullptr && store->IsFinished(kOnlineTaskId) != 0);
}

void CTimerTrack::SetToken(const std::u16string& token) {
  std::lock_guard<std::mutex> hold(lock_);
  fields_.token = token;
}

// Keeps the token, which ResetForNewDay clears.
void CTimerTrack::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  fields_.elapsed = 0;
  fields_.base = kBaseAfterReset;
  fields_.state = 0;
  fields_.waiting = false;
  fields_.online_task_done = false;
}

void CTimerTrack::ResetForNewDay(int32_t elapsed, bool online_task_done) {
  std::lock_guard<std::mutex> hold(lock_);
  fields_.elapsed = elapsed;
  fields_.base = kBaseAfterReset;
  fields_.state = 0;
  fields_.waiting = false;
  fields_.online_task_done = online_task_done;
  fields_.token.clear();
}

void CTimerTrack::SetOnlineTaskDone(bool done) {
  std::lock_guard<std::mutex> hold(lock_);
  fields_.online_task_done = done;
}

int32_t CTimerTrack::OnReportDone() {
  std::lock_guard<std::mutex> hold(lock_);
  ++fields_.state;
  fields_.elapsed = 0;
  fields_.waiting = false;
  return fields_.state;
}

void CTimerTrack::LengthenBase() {
  std::lock_guard<std::mutex> hold(lock_);
  // From 90 the steps give 150, 210, 270 and then 300, where 330 is cut to kMaxBase.
  fields_.base = std::clamp(fields_.base + kBaseStep, kMinBase, kMaxBase);
}

void CTimerTrack::CancelWait() {
  std::lock_guard<std::mutex> hold(lock_);
  fields_.waiting = false;
}

CTimerTrack::Run CTimerTrack::Advance() {
  std::lock_guard<std::mutex> hold(lock_);
  Run run;
  if (fields_.state >= kStateComplete) {
    run.kind = Run::Kind::kComplete;
    run.token = fields_.token;
    return run;
  }
  if (fields_.waiting) return run;
  fields_.elapsed += kRunSeconds;
  // With base 90 a report is due at 1890: run 31 (1860) still publishes 1740, and run 32 (1920)
  // reports.
  if (fields_.elapsed < fields_.base + kReportAfter) {
    run.kind = Run::Kind::kPublish;
    run.track_time = std::min(fields_.elapsed, kPublishedCap);
    return run;
  }
  run.kind = Run::Kind::kReport;
  run.track_time = kReportAfter;
  fields_.elapsed = 0;
  fields_.waiting = true;
  return run;
}

CTimerTrack::Fields CTimerTrack::fields() const {
  std::lock_guard<std::mutex> hold(lock_);
  return fields_;
}

}  // namespace tolvid
