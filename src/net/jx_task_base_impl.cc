#include "net/jx_task_base_impl.h"

namespace tolvid {

int32_t CJXTaskBaseImpl::Start(const char16_t*, intptr_t) { return kStartHandedOver; }

int32_t CJXTaskBaseImpl::IsRunning() {
  // A compare-exchange that changes nothing: Running is replaced by Running.
  int32_t expected = kTaskRunning;
  return state_.compare_exchange_strong(expected, kTaskRunning) ? 1 : 0;
}

int32_t CJXTaskBaseImpl::StartEx(const char16_t*, intptr_t) { return 0; }

}  // namespace tolvid
