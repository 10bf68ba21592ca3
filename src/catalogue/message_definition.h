// One member message (keyed by its message id in the message store). A value
// type, copied into and out of the store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conditions/condition_record.h"

namespace tolvid {

// Member order is the declaration order the stores serialise from.
struct MessageDefinition {
  // The task (type 0) or privilege (any other type) the message belongs to.
  int32_t taskid = 0;
  std::u16string tit;
  std::u16string desc;
  std::u16string target;
  std::u16string url;
  // Validity, the catalogue's 32-bit values sign-extended.
  int64_t starttime = 0;
  int64_t endtime = 0;
  int32_t type = -1;
  // Not filled from the catalogue, not stored.
  int32_t reserved_int = 0;
  std::u16string md5;
  // The combining expression of `conditionList`; not stored.
  std::u16string conditionsor;
  std::vector<ConditionRecord> conditionList;
};

}  // namespace tolvid
