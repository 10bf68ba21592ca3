// One privilege of the catalogue (keyed by its privilege id in the privilege
// store). A value type, copied into and out of the store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/client_extension.h"
#include "catalogue/privilege_button_settings.h"
#include "conditions/condition_record.h"

namespace tolvid {

// Member order is the declaration order the stores serialise from.
struct PrivilegeDefinition {
  // Its `conditionsExt` holds the show condition.
  ClientExtension client;
  int32_t display = 0;
  std::u16string cnname;
  std::u16string intro;
  std::u16string getcondition;
  std::u16string getdate;
  std::u16string desc;
  // The combining expression of `conditionList`.
  std::u16string conditionsor;
  // Kind of action; "json" means `url` holds a JSON object.
  std::u16string target;
  std::u16string url;
  std::u16string imgb;
  // Fingerprint of this privilege's definition.
  std::u16string md5;
  std::u16string getlimit;
  // Not filled from the catalogue.
  int32_t reserved_int = 0;
  // Read from the privilege's "conditions_ext" JSON text.
  PrivilegeButtonSettings buttons;
  std::vector<ConditionRecord> conditionList;
};

}  // namespace tolvid
