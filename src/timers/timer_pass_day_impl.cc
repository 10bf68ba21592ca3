/*
 * Watches for the change of day and brings one product's state into the new one. OnTimer advances
 * the day clock on each run and calls RollOver when the clock reports a new day; it returns 0 so
 * that it stays registered. RollOver resets the stores and the track first and broadcasts last, so
 * listeners that read on the message find the new day's values.
 */
#include "timers/timer_pass_day_impl.h"

#include <memory>
#include <new>

#include "core/exp_login_instance.h"
#include "core/notify.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "stores/today_priv_status_impl.h"
#include "stores/today_task_status_impl.h"
#include "support/share_data.h"
#include "timers/timer_track_impl.h"
#include "timers/timer_work.h"
#include "tolvid/records.h"

namespace tolvid {

int32_t CTimerPassDayImpl::OnTimer() {
  if (TakeSeedTurn()) {
    const int64_t now = platform::UnixTimeNow();
    const platform::LocalTime local = platform::ToLocalTime(now);
    SeedTimerRandom(static_cast<uint32_t>(now) + static_cast<uint32_t>(local.year) +
                    static_cast<uint32_t>(local.month) + static_cast<uint32_t>(local.day));
  }
  if (AdvanceDayClock()) RollOver(product_key());
  return 0;
}

void CTimerPassDayImpl::RollOver(const std::u16string& key) {
  CTodayTaskStatusImpl* tasks = CTodayTaskStatusMgr::GetInstance().GetData(key);
  if (tasks != nullptr) tasks->ResetDay();
  if (CTodayPrivStatusImpl* privileges = CTodayPrivStatusMgr::GetInstance().GetData(key)) {
    privileges->Publish(-1);
  }
  SetIntProperty(key, u"track", 0);
  SetIntProperty(key, u"track_time", 0);
  if (CTimerTrackImpl* track = CTimerTrackImpl::Get()) {
    // The remainder gives 0 to 1589 seconds.
    const int32_t head_start = static_cast<int32_t>(NextTimerRandom() % kHeadStartBound);
    // The finished state is asked after ResetDay, so it speaks for the new day; without a task
    // store the online task counts as not done.
    track->ResetForNewDay(head_start,
                          tasks != nullptr && tasks->IsFinished(CTimerTrack::kOnlineTaskId) != 0);
    // The track lives until the process ends, so it is handed over as not owned.
    track->set_owned(false);
    if (const std::shared_ptr<IExpLoginInstance> instance = ExpLoginInstances().Find(key)) {
      // The track handler finishes once its day is complete, so it has to be added again to run on
      // the new day.
      instance->AddTimerHandler(CTimerTrackImpl::kTimerId, CTimerTrack::kRunSeconds, track);
    }
  }
  MemberChangeRecord change{};
  change.size = sizeof(change);
  change.kind = kChangeNewDay;
  platform::CopyToArray(key, change.product_key, std::size(change.product_key));
  Notify(key, kNotifyMemberChange, &change, sizeof(change));
}

CTimerPassDayImpl* CTimerPassDayImpl::Get() {
  // Leaked on purpose, as the track handler.
  static CTimerPassDayImpl* const pass_day = new (std::nothrow) CTimerPassDayImpl;
  return pass_day;
}

}  // namespace tolvid
