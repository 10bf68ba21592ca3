// The daily task status store of a product key: one status record per task
// for the signed-in user's day. Obtained per product key; the operations
// below are the ones the instance and its handlers use.
#pragma once

#include <cstdint>
#include <string>

namespace tolvid {

// The day's state of one task (scalar members and texts).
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
  std::u16string conditionsor;
  std::u16string rank;
  std::u16string tip;
};

class CTodayTaskStatus {
 public:
  virtual ~CTodayTaskStatus() = default;
  // 1 and a copy of the task's record, or 0 (out unchanged) when absent.
  virtual int32_t GetTaskStatus(int32_t task_id, TaskStatus* out) = 0;
  // The task's `finished` flag; 0 when absent.
  virtual int32_t IsFinished(int32_t task_id) = 0;
  // The task's `lastexp`; 0 when absent.
  virtual int32_t GetLastExp(int32_t task_id) = 0;
  // The task's computed availability.
  virtual int32_t IsTaskAvailable(int32_t task_id) = 0;
  // Applies the host's switch to `value` and publishes the task on a change.
  virtual void SetAvailable(int32_t task_id, int32_t value) = 0;
};

// The store of the product key, created on demand; null when no store can
// be obtained (a null or empty key, or no store subsystem in this build).
CTodayTaskStatus* GetTodayTaskStatus(const std::u16string& product_key);

}  // namespace tolvid
