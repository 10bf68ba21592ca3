// The daily-status condition (type 10): status 0 when the task or privilege
// numbered `filename` is done or obtained today, else 2, compared with `value`
// by `op`.
#pragma once

#include "conditions/cond_base_handler.h"

namespace tolvid {

class CCondStatusHandler : public CCondBaseHandler {
 public:
  int32_t Check(const ConditionRecord& record, std::u16string_view product_key) override;
};

}  // namespace tolvid
