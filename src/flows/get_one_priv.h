// A task type of the factory that nothing starts (type 608): it accepts a
// start and does nothing, so a starter that names the type gets a task whose
// run is a no-op instead of none at all.
#pragma once

#include <cstdint>
#include <string>

#include "net/jx_task_base_impl.h"

namespace tolvid {

class CGetOnePriv : public CJXTaskBaseImpl, public IJXTaskCallback {
 public:
  // 0; nothing is sent and no outcome follows.
  int32_t Start(const char16_t*, intptr_t) override { return kStartHandedOver; }
  int32_t GetType() override { return kTaskGetOnePriv; }
  // No call is ever started, so no outcome arrives: 0.
  int32_t OnTaskComplete(int32_t, uint32_t) override { return 0; }
  int32_t OnTaskError(int32_t, int32_t, int32_t) override { return 0; }

 private:
  [[maybe_unused]] std::u16string text_;
};

}  // namespace tolvid
