// One worker of the add-experience flow: runs one award request through the
// task-done service call (type 6) and reports its outcome (794).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "net/jx_task_base_impl.h"
#include "net/jx_task_context.h"
#include "platform/locks.h"

namespace tolvid {

class CAddExpTask;

// Sends the success notice of an award of task `task_id` with `code`:
// "last_error" 0, the 794 record with the task's day record and tip, and the
// profile write of a task whose profile is pending. Any thread, no lock held.
void SendAwardSuccess(const std::u16string& product_key, int32_t task_id, int32_t code);

// Sends the failure notice: "last_error" code + 2000000 and the 794 record
// with result 0 and the code.
void SendAwardFailure(const std::u16string& product_key, int32_t task_id, int32_t code);

// The tip text of an award record: the task's tip, whose one "%s" is filled
// for the online-time task 1004 with "100" (lastexp 12), "90" (10) or "80".
std::u16string AwardTipText(int32_t task_id, const std::u16string& tip, int32_t lastexp);

// Lock: the worker's own guards its task id and product key; it is a leaf
// (taken after the owner's, nothing taken while it is held).
class CAddExpTaskImpl : public CJXTaskBaseImpl, public IJXTaskCallback, public CJXMutex {
 public:
  explicit CAddExpTaskImpl(CAddExpTask* owner) : owner_(owner) {}
  ~CAddExpTaskImpl() override = default;

  // A start whose call reported its outcome before its start returned: the
  // notice is sent and the worker was handed back already.
  static constexpr int32_t kStartOutcomeReported = 2;

  // `param` points to an AwardRequest. 0 when the service call was handed
  // the request; E_FAIL when the worker is running, the request is null, or
  // the call cannot be obtained or started (the worker is then Failed, no
  // outcome follows and the caller reports the failure);
  // kStartOutcomeReported as above.
  int32_t Start(const char16_t* product_key, intptr_t param) override;
  // A worker is never registered with the task manager: 0.
  int32_t GetType() override { return 0; }
  // Clears the worker's context.
  void Uninit() override;

  // Outcomes of the service call, on the network thread: the notice, then
  // the worker goes back to its owner.
  int32_t OnTaskComplete(int32_t type, uint32_t request_id) override;
  int32_t OnTaskError(int32_t type, int32_t kind, int32_t code) override;

  // The task id and product key of the request last started.
  int32_t task_id();
  std::u16string product_key();

 private:
  // Sets the final state, then hands the worker back (which may start it
  // again for a pending request).
  void Finish(int32_t state);

  CJXTaskContext context_;
  // Set by an outcome of the current run.
  std::atomic<bool> outcome_seen_{false};
  CAddExpTask* const owner_;
  int32_t task_id_ = 0;
  std::u16string product_key_;
};

}  // namespace tolvid
