/*
 * Sends one success record for the privilege id it was built with, then finishes whether or not it
 * sent.
 */
#include "timers/timer_local_get_priv.h"

#include "core/notify.h"
#include "platform/text.h"
#include "tolvid/records.h"

namespace tolvid {

int32_t CTimerLocalGetPriv::OnTimer() {
  const std::u16string key = product_key();
  // Id 999 is dropped silently, 1000 is the first announced.
  if (privilege_id_ < 1000 || key.empty()) return 1;
  PrivilegeResultRecord record{};
  record.size = sizeof(record);
  record.privilege_id = privilege_id_;
  record.result = 1;
  platform::CopyToArray(key, record.product_key, std::size(record.product_key));
  Notify(key, kNotifyPrivilegeFetch, &record, sizeof(record));
  return 1;
}

}  // namespace tolvid
