// The daily task status store of a product key: one TaskStatus per task,
// filled from the task status replies. The operations the service replies use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conditions/condition_record.h"
#include "stores/store_lookup.h"

namespace tolvid {

// The state of one task today (defaults as a fresh record).
struct TaskStatus {
  int32_t todaytimes = 0;
  int32_t todayexp = 0;
  int32_t totaltimes = 0;
  int32_t mtime = 0;
  int32_t endtime = 0;
  int32_t dependtask = 0;
  int32_t lastexp = 0;
  int32_t limitday = 1;
  int32_t limit = 0;
  int32_t blocked = 0;
  int32_t profilePending = 0;
  int32_t finished = 0;
  int32_t available = 1;
  int32_t hidden = 0;
  // Copied from the task definition.
  std::vector<ConditionRecord> conditionList;
  std::u16string conditionsor;
  // The service's "ext"."rank" value, or the text of the last completion.
  std::u16string rank;
  // Copied from the task definition.
  std::u16string tip;
};

class CTodayTaskStatus {
 public:
  // Removes every entry.
  virtual void Clear() = 0;
  // Inserts the record; an existing id keeps its record.
  virtual void AddTaskStatus(int32_t id, const TaskStatus& status) = 0;
  // Records a completion of task `id` with its experience, service time and
  // rank text.
  virtual void OnTaskDone(int32_t id, int32_t exp, int32_t time, const std::u16string& rank) = 0;

  // Operations the experience-login instance uses.
  // 1 and a copy of the task's record, or 0 (out unchanged) when absent.
  virtual int32_t GetTaskStatus(int32_t id, TaskStatus* out) = 0;
  // The task's `finished` flag; 0 when absent.
  virtual int32_t IsFinished(int32_t id) = 0;
  // The task's `lastexp`; 0 when absent.
  virtual int32_t GetLastExp(int32_t id) = 0;
  // The task's computed availability.
  virtual int32_t IsTaskAvailable(int32_t id) = 0;
  // Applies the host's switch to `value` and publishes the task on a change.
  virtual void SetAvailable(int32_t id, int32_t value) = 0;

  // Operations the condition handlers use.
  // 1 when the store holds a record of task `id`.
  virtual int32_t HasTaskStatus(int32_t id) = 0;
  // 1 when some task is neither hidden nor ever done (totaltimes 0),
  // examined under the store's lock.
  virtual int32_t HasNewTask() = 0;

 protected:
  ~CTodayTaskStatus() = default;
};

// The stores by product key, as their manager provides them.
inline CStoreLookup<CTodayTaskStatus>& TodayTaskStatusStores() {
  static CStoreLookup<CTodayTaskStatus> lookup;
  return lookup;
}

}  // namespace tolvid
