// The own-suite version condition (type 3): the version of the suite module
// "VekUData.dll" in the install folder, compared with `value` by `op`.
#pragma once

#include "conditions/cond_base_handler.h"

namespace tolvid {

class CCondSelfVerHandler : public CCondBaseHandler {
 public:
  int32_t Check(const ConditionRecord& record, std::u16string_view product_key) override;
};

}  // namespace tolvid
