// The daily task status store of a product key: one TaskStatus per task,
// published as "task_status" byte properties plus the counters
// "task_finished_and_all_count" and "today_exp". Memory only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "stores/cdn_data.h"
#include "stores/cdn_data_mgr.h"
#include "stores/today_task_status.h"

namespace tolvid {

// Lock: the store's own (re-entrant), taken after CTodayPrivStatus's when
// both are held (cdn_data.h); no operation here takes the privilege store's.
class CTodayTaskStatusImpl : public CCDNData, public CTodayTaskStatus {
 public:
  // The process property cache entry of a task switch ("tolv", 500001, id).
  static constexpr int32_t kSwitchCode = 500001;

  void Serialize(CSerializeArchive&) override {}

  void Clear() override;
  void AddTaskStatus(int32_t id, const TaskStatus& status) override;
  // Inserts or replaces the record of `id` (the flows copy definition values
  // in this way).
  void SetTaskStatus(int32_t id, const TaskStatus& status);
  int32_t GetTaskStatus(int32_t id, TaskStatus* out) override;
  // Empties `out`, then appends the ids held, ascending.
  void GetTaskStatusIds(std::vector<int32_t>* out);
  int32_t HasTaskStatus(int32_t id) override;

  // Member reads; 0 for an absent id.
  int32_t GetAvailable(int32_t id);
  int32_t GetLastExp(int32_t id) override;
  int32_t IsFinished(int32_t id) override;
  int32_t IsHidden(int32_t id);

  // profilePending = 1, without publishing.
  void SetProfilePending(int32_t id);
  // Marks the task refused by the service and publishes all tasks.
  void SetBlocked(int32_t id);
  // Computes, stores and returns `finished`.
  int32_t ComputeFinished(int32_t id);
  // 1 for an absent id; 0 when hidden or its dependency is unfinished; else
  // the task's conditions (1 without any).
  int32_t IsTaskAvailable(int32_t id) override;
  // Applies the host's switch to `value` and publishes on a change.
  void SetAvailable(int32_t id, int32_t value) override;
  // Records a completion (within the day's limit), publishes, recounts and
  // refreshes the tasks that depend on it.
  void OnTaskDone(int32_t id, int32_t exp, int32_t time, const std::u16string& rank) override;
  // Zeroes the day's counts of the daily tasks, publishes and recounts.
  void ResetDay();
  // Publishes "today_exp" and hands login_exp + incr_exp to the level and
  // section stores of the key.
  void RecountExp();
  int32_t HasNewTask() override;
  // Publishes the block of `id`, or with -1 every block and the counters.
  void Publish(int32_t id);

 private:
  std::map<int32_t, TaskStatus> tasks_;
};

class CTodayTaskStatusMgr : public CCDNDataMgr<CTodayTaskStatusImpl> {
 public:
  static CTodayTaskStatusMgr& GetInstance();
};

}  // namespace tolvid
