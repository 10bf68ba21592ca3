// The daily privilege status store of a product key: one PrivStatus per
// privilege, filled from the privilege status replies. The operations the
// service replies use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conditions/condition_record.h"
#include "stores/store_lookup.h"

namespace tolvid {

// The state of one privilege today (defaults as a fresh record).
struct PrivStatus {
  int32_t getstate = 0;
  int32_t usestate = 0;
  int32_t gettime = 0;
  int32_t usetime = 0;
  int32_t endtime = 0;
  int32_t status = 0;
  int32_t condOk = 1;
  int32_t expired = 0;
  int32_t switchOn = 1;
  // Copied from the privilege definition.
  std::vector<ConditionRecord> conditionList;
  std::u16string conditionsor;
  // The definition's target and url when its target is "instsoft".
  std::u16string installTarget;
  std::u16string installUrl;
};

class CTodayPrivStatus {
 public:
  // Removes every entry.
  virtual void Clear() = 0;
  // Inserts the record; an existing id keeps its record.
  virtual void AddPrivStatus(int32_t id, const PrivStatus& status) = 0;
  // Marks a present privilege obtained at `time` and publishes it; 1, or 0
  // when absent.
  virtual int32_t MarkGot(int32_t id, int32_t time) = 0;
  // Sets the use state and time of a present privilege and publishes it; 1,
  // or 0 when absent.
  virtual int32_t SetUse(int32_t id, int32_t usestate, int32_t usetime) = 0;

  // Operations the experience-login instance uses.
  // 1 when the user has obtained the privilege.
  virtual int32_t IsGot(int32_t id) = 0;
  // Re-reads the host's switch of the privilege and publishes on a change.
  virtual void RefreshSwitch(int32_t id) = 0;

  // Operations the condition handlers use.
  // 1 when the store holds a record of privilege `id`.
  virtual int32_t HasPrivStatus(int32_t id) = 0;

 protected:
  ~CTodayPrivStatus() = default;
};

// The stores by product key, as their manager provides them.
inline CStoreLookup<CTodayPrivStatus>& TodayPrivStatusStores() {
  static CStoreLookup<CTodayPrivStatus> lookup;
  return lookup;
}

}  // namespace tolvid
