// The new-task condition (type 11): whether the product's daily task status
// store holds a task that is shown and was never done.
#pragma once

#include "conditions/cond_base_handler.h"

namespace tolvid {

class CCondNewTaskHandler : public CCondBaseHandler {
 public:
  int32_t Check(const ConditionRecord& record, std::u16string_view product_key) override;
};

}  // namespace tolvid
