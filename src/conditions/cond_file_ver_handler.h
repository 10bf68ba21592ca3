// The installed-file version condition (type 2): the file named by
// `filename` in the folder that `path` specifies ("Vektolv|<relative>" under
// the install folder, "fixed|<folder>", or "regpath|<HKLM key>" whose default
// value names a file in the folder), compared with `value` by `op`.
#pragma once

#include "conditions/cond_base_handler.h"

namespace tolvid {

class CCondFileVerHandler : public CCondBaseHandler {
 public:
  int32_t Check(const ConditionRecord& record, std::u16string_view product_key) override;
};

}  // namespace tolvid
