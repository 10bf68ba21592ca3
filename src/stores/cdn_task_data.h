// The task catalogue store of a product key: the operations the experience-
// login instance and the catalogue readers use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/task_definition.h"
#include "stores/store_lookup.h"

namespace tolvid {

class CCDNTaskData {
 public:
  // 1 and the task definition's step values (texts, in list order) when the
  // catalogue has the task, else 0 (out unchanged).
  virtual int32_t GetTaskSteps(int32_t id, std::vector<std::u16string>* out) = 0;

  // Operations the catalogue readers use.
  // Removes every task.
  virtual void Clear() = 0;
  // Replaces the catalogue version the contents came from.
  virtual void SetVersion(const std::u16string& version) = 0;
  // Inserts a copy under `id`: ignored below 1000; an id already held keeps
  // its record; beyond 200 tasks the record is dropped and logged.
  virtual void AddTask(int32_t id, const TaskDefinition& definition) = 0;
  // AddTask taking the record over, so a reader's fresh record is moved in
  // rather than copied; the record is left unspecified.
  virtual void AdoptTask(int32_t id, TaskDefinition&& definition) { AddTask(id, definition); }
  // 1 and a full copy when `id` is held, else 0 (out unchanged).
  virtual int32_t GetTask(int32_t id, TaskDefinition* out) = 0;

 protected:
  ~CCDNTaskData() = default;
};

// The stores by product key, as their manager (CCDNTaskDataMgr) provides them.
inline CStoreLookup<CCDNTaskData>& CDNTaskDataStores() {
  static CStoreLookup<CCDNTaskData> lookup;
  return lookup;
}

}  // namespace tolvid
