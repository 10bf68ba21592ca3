/*
 * Turns the outcome of Advance into work: it publishes the track time, starts a report or settles
 * the online task. The first three outcomes return 0 and keep the handler registered; completion
 * returns 1 and ends it until it is added again.
 */
#include "timers/timer_track_impl.h"

#include <new>

#include "flows/flow_requests.h"
#include "net/jx_task.h"
#include "platform/text.h"
#include "stores/today_task_status.h"
#include "support/share_data.h"
#include "timers/timer_work.h"

namespace tolvid {

int32_t CTimerTrackImpl::OnTimer() {
  const std::u16string key = product_key();
  const Run run = Advance();
  switch (run.kind) {
    case Run::Kind::kWait:
      return 0;
    case Run::Kind::kPublish:
      SetIntProperty(key, u"track_time", run.track_time);
      return 0;
    case Run::Kind::kReport:
      SetIntProperty(key, u"track_time", run.track_time);
      // With no report under way no reply can end the wait, so it is cancelled here. A report
      // already running counts as started and keeps the wait.
      if (!StartTimerFlow(key, kTaskAddTrack, 0, FlowStart::kWithSetters)) CancelWait();
      return 0;
    case Run::Kind::kComplete:
      break;
  }
  CTodayTaskStatus* store = TodayTaskStatusStores().GetOrCreate(key);
  const bool done = store != nullptr && store->IsFinished(kOnlineTaskId) != 0;
  // The track is told in both cases, before the award flow is started for a task not yet done.
  SetOnlineTaskDone(done);
  if (done) {
    SetIntProperty(key, u"track", kStateComplete);
    SetIntProperty(key, u"track_time", kCompleteTrackTime);
  } else {
    AwardRequest request;
    request.taskId = kOnlineTaskId;
    request.ext = platform::FormatW(u"{\"token\":\"%s\"}", run.token.c_str());
    StartTimerFlow(key, kTaskAddExp, reinterpret_cast<intptr_t>(&request), FlowStart::kWithSetters);
  }
  // Finishes even when the award flow could not be started.
  return 1;
}

CTimerTrackImpl* CTimerTrackImpl::Get() {
  // Leaked on purpose: the managers of every product may hold it until the
  // process ends.
  static CTimerTrackImpl* const track = new (std::nothrow) CTimerTrackImpl;
  return track;
}

}  // namespace tolvid
