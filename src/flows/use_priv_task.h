// The privilege use flow (type 604): switches a privilege the user holds on
// or off through the switch call (type 4) and reports the outcome (798).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "net/jx_task_base_impl.h"
#include "net/jx_task_context.h"

namespace tolvid {

class CUsePrivTask : public CJXTaskBaseImpl, public IJXTaskCallback {
 public:
  CUsePrivTask() = default;
  ~CUsePrivTask() override = default;

  // `param` points to a PrivilegeSwitchRequest. E_FAIL when Running or for
  // a null request; otherwise 0 (a switch whose call is busy is dropped
  // without a report).
  int32_t Start(const char16_t* product_key, intptr_t param) override;
  int32_t GetType() override { return kTaskUsePriv; }

  // Outcomes of the switch call (type 4); other types are ignored.
  int32_t OnTaskComplete(int32_t type, uint32_t request_id) override;
  int32_t OnTaskError(int32_t type, int32_t kind, int32_t code) override;

 private:
  // The 798 record of the switch in progress.
  void SendNotice(bool success, int32_t code);

  CJXTaskContext context_;
  std::mutex lock_;  // guards the fields below; a leaf
  std::u16string product_key_;
  int32_t privilege_id_ = 0;
  int32_t switch_state_ = 0;
};

}  // namespace tolvid
