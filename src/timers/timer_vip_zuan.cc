/*
 * Starts the fetch flow for a signed-in product's key and finishes, ignoring whether it started.
 */
#include "timers/timer_vip_zuan.h"

#include "net/jx_task.h"
#include "timers/timer_work.h"

namespace tolvid {

int32_t CTimerVipZuan::OnTimer() {
  const std::u16string key = product_key();
  if (!key.empty()) StartTimerFlow(key, kTaskGetVipZuan, 0, FlowStart::kWithSetters);
  return 1;
}

}  // namespace tolvid
