// The task catalogue store of a product key: the operation the
// experience-login instance uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stores/store_lookup.h"

namespace tolvid {

class CCDNTaskData {
 public:
  // 1 and the task definition's step values (texts, in list order) when the
  // catalogue has the task, else 0 (out unchanged).
  virtual int32_t GetTaskSteps(int32_t id, std::vector<std::u16string>* out) = 0;

 protected:
  ~CCDNTaskData() = default;
};

// The stores by product key, as their manager (CCDNTaskDataMgr) provides them.
inline CStoreLookup<CCDNTaskData>& CDNTaskDataStores() {
  static CStoreLookup<CCDNTaskData> lookup;
  return lookup;
}

}  // namespace tolvid
