// The reader of one element of a "conditions" array.
#pragma once

#include <json/value.h>

#include <cstdint>

#include "conditions/condition_record.h"

namespace tolvid {

// Fills `out` afresh from a condition object (a null value reads as an empty
// object). `task_id` is the owning item's id where the caller has one
// (messages pass their taskid, tasks and privileges 0); a type-10 condition
// takes it as its `filename`. Returns 1 when the type is 2, 3, 8, 10 or 11,
// else 0 (the record is not to be used). Stateless; any thread.
int32_t ReadCondition(const Json::Value& object, int32_t task_id, ConditionRecord* out);

}  // namespace tolvid
