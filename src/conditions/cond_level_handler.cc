/*
 * Compares the product's level with the number in the record; an empty value gives 0 instead of
 * being compared as level 0.
 */
#include "conditions/cond_level_handler.h"

#include "conditions/condition_evaluator.h"
#include "support/share_data.h"

namespace tolvid {

int32_t CCondLevelHandler::Check(const ConditionRecord& record, std::u16string_view product_key) {
  if (record.value.empty()) return 0;
  const int32_t level = GetIntPropertyOr0(product_key, u"level");
  return CompareInt(LeadingInt(record.value), record.op, level);
}

}  // namespace tolvid
