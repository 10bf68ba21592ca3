// One task of the catalogue (keyed by its task id in the task store). A value
// type: built in a local, filled by a reader, copied into and out of the
// store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/client_extension.h"
#include "conditions/condition_record.h"

namespace tolvid {

// Member order is the declaration order the stores serialise from.
struct TaskDefinition {
  ClientExtension client;
  // Experience the task is worth.
  int32_t exp = -1;
  int32_t display = 0;
  // 1 when a non-empty "exprank" text was read.
  int32_t hasExpRank = 0;
  int32_t limit = 0;
  // The task this one depends on (0 = none).
  int32_t dependtask = 0;
  // Completions allowed per day.
  int32_t limitday = 1;
  std::u16string tip;
  std::u16string cnname;
  std::u16string intro;
  // Not filled from the catalogue.
  std::u16string reserved_text;
  std::u16string getcondition;
  std::u16string getdate;
  std::u16string desc;
  // The combining expression of `conditionList`.
  std::u16string conditionsor;
  // Kind of action; "json" means `url` holds a JSON object.
  std::u16string target;
  std::u16string url;
  std::u16string imgb;
  // Fingerprint of this task's definition.
  std::u16string md5;
  // Not filled from the catalogue.
  int32_t reserved_int = 0;
  // The "exprank" text split at commas.
  std::vector<std::u16string> expRankList;
  std::vector<ConditionRecord> conditionList;
};

}  // namespace tolvid
