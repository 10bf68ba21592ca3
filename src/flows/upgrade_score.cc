/*
 * Starts the score call for a product key and notifies only when that call fails; success passes
 * silently. The key is kept under lock_ between Start and the outcome, and copied out so that no
 * call or notification runs with the lock held.
 */
#include "flows/upgrade_score.h"

#include "core/notify.h"
#include "core/status.h"
#include "flows/flow_calls.h"
#include "platform/text.h"
#include "tolvid/records.h"

namespace tolvid {

int32_t CUpgradeScore::Start(const char16_t* product_key, intptr_t) {
  std::u16string key;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A null key reuses the one from the previous Start, or the empty key if there was none.
    if (product_key != nullptr) product_key_ = product_key;
    key = product_key_;
  }
  IJXTask* call = ObtainCall(key, kTaskSetUserScore);
  if (call == nullptr) return kEFail;
  return StartCall(call, this, nullptr, key);
}

int32_t CUpgradeScore::OnTaskComplete(int32_t, uint32_t) { return 0; }

int32_t CUpgradeScore::OnTaskError(int32_t type, int32_t, int32_t) {
  if (type != kTaskSetUserScore) return 0;
  std::u16string key;
  {
    std::lock_guard<std::mutex> hold(lock_);
    key = product_key_;
  }
  ScoreResultRecord record{};
  record.size = sizeof(record);
  platform::CopyToArray(key, record.product_key, std::size(record.product_key));
  Notify(key, kNotifyScore, &record, sizeof(record));
  return 0;
}

}  // namespace tolvid
