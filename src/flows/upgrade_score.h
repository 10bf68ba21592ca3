// The score upgrade flow (type 613): runs the score service's write call
// (type 22) for the product key and reports its failure (803).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "net/jx_task_base_impl.h"

namespace tolvid {

// Its own state stays Idle: the score call carries the state.
class CUpgradeScore : public CJXTaskBaseImpl, public IJXTaskCallback {
 public:
  CUpgradeScore() = default;
  ~CUpgradeScore() override = default;

  // `param` is not used; a null key keeps the key stored before. E_FAIL
  // when the score call cannot be obtained; otherwise its start status.
  int32_t Start(const char16_t* product_key, intptr_t param) override;
  int32_t GetType() override { return kTaskUpgradeScore; }

  // Success needs no report; a failure of the score call broadcasts 803.
  int32_t OnTaskComplete(int32_t type, uint32_t request_id) override;
  int32_t OnTaskError(int32_t type, int32_t kind, int32_t code) override;

 private:
  std::mutex lock_;  // guards the key; a leaf
  std::u16string product_key_;
};

}  // namespace tolvid
