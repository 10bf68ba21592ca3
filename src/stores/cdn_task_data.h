// The task catalogue store of a product key, as the instance uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvid {

class CCDNTaskData {
 public:
  virtual ~CCDNTaskData() = default;
  // 1 and the task definition's step values (texts, in list order) when the
  // catalogue has the task, else 0 (out unchanged).
  virtual int32_t GetTaskSteps(int32_t task_id, std::vector<std::u16string>* out) = 0;
};

// The store of the product key, created on demand; null when no store can
// be obtained.
CCDNTaskData* GetCDNTaskData(const std::u16string& product_key);

}  // namespace tolvid
