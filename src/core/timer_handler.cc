/*
 * The default run reports itself finished, so its registration is dropped; the key is copied in
 * and out under a lock.
 */
#include "core/timer_handler.h"

namespace tolvid {

CTimerHandler::~CTimerHandler() = default;

int32_t CTimerHandler::OnTimer() { return 1; }

std::u16string CTimerHandler::product_key() const {
  std::lock_guard<std::mutex> hold(key_lock_);
  return product_key_;
}

void CTimerHandler::set_product_key(const std::u16string& key) {
  std::lock_guard<std::mutex> hold(key_lock_);
  product_key_ = key;
}

}  // namespace tolvid
