/*
 * Builds the timer handlers and connects the process-wide ones to their lookups. The factory
 * methods return a new handler on each call, while the track and day roll-over providers hand out
 * one shared object. InstallTimerHandlers fills only empty lookups, except for the tip maker,
 * which it sets on each call.
 */
#include "timers/timer_handler_factory_impl.h"

#include <new>

#include "flows/login_profile_tip.h"

#include "timers/timer_add_exp.h"
#include "timers/timer_delay_add_exp.h"
#include "timers/timer_local_get_priv.h"
#include "timers/timer_msg_bridge.h"
#include "timers/timer_pass_day_impl.h"
#include "timers/timer_profile_tip.h"
#include "timers/timer_track_impl.h"
#include "timers/timer_upgrade_score.h"
#include "timers/timer_vip_zuan.h"

namespace tolvid {

CTimerHandler* CTimerHandlerFactoryImpl::NewAddExp(int32_t task_id, int32_t amount, int32_t kind,
                                                   bool tip) {
  // No tip text is passed, so a direct award made here sends no award tip. The result is null when
  // memory runs out.
  return new (std::nothrow) CTimerAddExp(task_id, amount, kind, tip);
}

CTimerHandler* CTimerHandlerFactoryImpl::NewAddExpFromText(std::u16string_view text) {
  // The caller takes over the handler; a refused text, such as one with kind 200 or amount 0,
  // gives null.
  return CTimerAddExp::FromText(text).release();
}

CTimerHandler* CTimerHandlerFactoryImpl::NewDelayAddExp(int32_t task_id, int32_t reply_code,
                                                        uint32_t reply_window, int32_t result) {
  return new (std::nothrow) CTimerDelayAddExp(task_id, reply_code, reply_window, result);
}

CTimerHandler* CTimerHandlerFactoryImpl::NewLocalGetPriv(int32_t privilege_id) {
  return new (std::nothrow) CTimerLocalGetPriv(privilege_id);
}

CTimerHandler* CTimerHandlerFactoryImpl::NewMsgBridge(const MessageBridgeRecord& record) {
  // The handler keeps its own copy of the record, so the caller's may go once this returns.
  return new (std::nothrow) CTimerMsgBridge(record);
}

CTimerHandler* CTimerHandlerFactoryImpl::NewVipZuan() { return new (std::nothrow) CTimerVipZuan; }

CTimerHandler* CTimerHandlerFactoryImpl::NewUpgradeScore() {
  return new (std::nothrow) CTimerUpgradeScore;
}

// A lookup that is already served (a test's own factory) is left as it is.
void InstallTimerHandlers() {
  // Static, so the provider below can return its address for as long as the process runs.
  static CTimerHandlerFactoryImpl factory;
  if (TimerHandlerFactory().Get() == nullptr) {
    TimerHandlerFactory().Install([]() -> CTimerHandlerFactory* { return &factory; });
  }
  if (TimerTrackHandler().Get() == nullptr) {
    TimerTrackHandler().Install([]() -> CTimerTrack* { return CTimerTrackImpl::Get(); });
  }
  // Each Get of the maker makes a new handler (the sign-in flow's tip work).
  ProfileTipMaker().Install([]() -> CTimerHandler* { return new (std::nothrow) CTimerProfileTip; });
  if (TimerPassDayHandler().Get() == nullptr) {
    TimerPassDayHandler().Install([]() -> CTimerPassDay* { return CTimerPassDayImpl::Get(); });
  }
}

}  // namespace tolvid
