// The task manager: exactly one task object per (product key, type), created
// on first demand and kept until ReleaseAll.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "net/jx_task.h"
#include "platform/locks.h"

namespace tolvid {

class CJXTaskMgr : public CJXMutex {
 public:
  CJXTaskMgr() = default;
  ~CJXTaskMgr() override;

  // The one task of the pair, created (and Init-ed) on demand; null for an
  // unknown type, a failed creation, or a task that is running (types 601 and
  // 603 are handed out while running). Owned by the manager. Product keys
  // compare ordinally (case-sensitive); a null key counts as "".
  IJXTask* GetTask(const char16_t* product_key, int32_t type);

  // Uninit-s and deletes every task of every key (ascending type order per
  // key) and empties the manager; returns 1. The network module must already
  // be shut down, so no outcome can reach a deleted task.
  int32_t ReleaseAll();

 private:
  std::map<std::u16string, std::map<int32_t, IJXTask*>> tasks_;
};

// The process-wide manager, created on the first call; null only when memory
// is exhausted.
CJXTaskMgr* GetTaskMgr();

// The process-wide manager when it exists, else null (creates nothing).
CJXTaskMgr* FindTaskMgr();

// ReleaseAll, then deletes the process-wide manager and clears the pointer;
// the next GetTaskMgr makes a fresh one. No effect when none exists. The
// tasks of every product key go: the library calls it only when the last
// started instance stops, after the network module has been shut down.
void DestroyTaskMgr();

}  // namespace tolvid
