// The user-level condition (type 8): the product key's "level" property
// compared with `value` by `op`.
#pragma once

#include "conditions/cond_base_handler.h"

namespace tolvid {

class CCondLevelHandler : public CCondBaseHandler {
 public:
  int32_t Check(const ConditionRecord& record, std::u16string_view product_key) override;
};

}  // namespace tolvid
