// The handler classes are built with the timer-work subsystem; until then no
// handler can be made and every caller skips the work.
#include "core/timer_handlers.h"

namespace tolvid {

CTimerHandler* NewTimerAddExp(int32_t, int32_t, int32_t, bool) { return nullptr; }
CTimerHandler* NewTimerAddExpFromText(std::u16string_view) { return nullptr; }
CTimerHandler* NewTimerDelayAddExp(int32_t, int32_t, uint32_t, int32_t) { return nullptr; }
CTimerHandler* NewTimerLocalGetPriv(int32_t) { return nullptr; }
CTimerHandler* NewTimerMsgBridge(const MessageBridgeRecord&) { return nullptr; }
CTimerHandler* NewTimerVipZuan() { return nullptr; }
CTimerHandler* NewTimerUpgradeScore() { return nullptr; }
CTimerTrack* GetTimerTrack() { return nullptr; }
CTimerPassDay* GetTimerPassDay() { return nullptr; }

}  // namespace tolvid
