// The privilege fetch flow (type 603): asks the member service to grant a
// privilege (type 3) and reports the outcome (796). Requests that arrive
// while one is out are collected and run one after the other, ascending.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "net/jx_task_base_impl.h"
#include "net/jx_task_context.h"
#include "platform/locks.h"

namespace tolvid {

// Lock: the flow's own guards the pending ids and the product key; it is a
// leaf (nothing else is taken, no call started and no notice sent while it
// is held). Only the thread that moved the flow to Running writes the
// current id and the context; an outcome reads both before it changes the
// state.
class CGetPrivTask : public CJXTaskBaseImpl, public IJXTaskCallback, public CJXMutex {
 public:
  // Ids below this are no privileges.
  static constexpr int32_t kFirstPrivilegeId = 1000;
  // Pending ids kept at most; a further new id is refused while the set is
  // full, so a flood of requests keeps memory bounded.
  static constexpr size_t kMaxPending = 256;

  CGetPrivTask() = default;
  ~CGetPrivTask() override = default;

  // Current privilege id := 0.
  void Init() override;
  // Clears the context.
  void Uninit() override;
  // `param` points to an i32 privilege id. E_FAIL for a null param, an id
  // below 1000 or a full pending set; otherwise 0: the id runs now, or
  // later when one is out.
  int32_t Start(const char16_t* product_key, intptr_t param) override;
  int32_t GetType() override { return kTaskGetPriv; }

  // Outcomes of the grant call (type 3); other types are ignored.
  int32_t OnTaskComplete(int32_t type, uint32_t request_id) override;
  int32_t OnTaskError(int32_t type, int32_t kind, int32_t code) override;

  size_t pending_count();

 private:
  // Runs `id` on a flow that this thread moved to Running (the state it
  // replaced is `previous`); true when the call is out. When the call cannot
  // be obtained the id is dropped and the flow returns to `previous`; when
  // its start fails, the failure is reported.
  bool RunClaimed(int32_t id, int32_t previous);
  // Takes the smallest pending id and runs it, unless the flow is Running.
  void RunNext();
  // "last_error" and the 796 record of privilege `id`.
  void SendNotice(bool success, int32_t code, int32_t id);
  std::u16string key();

  CJXTaskContext context_;
  std::u16string product_key_;
  std::atomic<int32_t> current_id_{0};
  // Set by an outcome of the current run.
  std::atomic<bool> outcome_seen_{false};
  std::set<int32_t> pending_;
};

}  // namespace tolvid
