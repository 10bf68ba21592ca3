/*
 * Routes one stored record by its kind, in a single run.
 */
#include "timers/timer_msg_bridge.h"

#include "core/notify.h"
#include "stores/today_priv_status.h"

namespace tolvid {

int32_t CTimerMsgBridge::OnTimer() {
  const std::u16string key = product_key();
  if (key.empty()) return 1;
  // Kind 1001 is forwarded, 727 marks the privilege, and other kinds up to 1000 are dropped.
  if (record_.kind > kForwardAbove) {
    Notify(key, kNotifyMessageBridge, &record_, sizeof(record_));
  } else if (record_.kind == kKindPrivilegeUsed) {
    if (CTodayPrivStatus* store = TodayPrivStatusStores().GetOrCreate(key)) {
      store->SetUse(record_.value, 1, 2);
    }
  }
  return 1;
}

}  // namespace tolvid
