// The handlers of the condition types: each checks one ConditionRecord for a
// product key. Handlers hold no data; one is made for each check.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "conditions/condition_record.h"

namespace tolvid {

class CCondBaseHandler {
 public:
  virtual ~CCondBaseHandler() = default;
  // 1 when the condition holds for the product key, else 0. Missing files,
  // versions, registry keys and stores make it 0.
  virtual int32_t Check(const ConditionRecord& record, std::u16string_view product_key) = 0;
};

// The handler of condition type 2, 3, 8, 10 or 11; null for any other type
// (and when it cannot be allocated).
std::unique_ptr<CCondBaseHandler> CreateConditionHandler(int32_t type);

// The leading decimal number of a text (atoi; 0 when none, saturating).
int32_t LeadingInt(std::u16string_view text);

}  // namespace tolvid
