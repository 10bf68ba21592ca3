// The profile write flow (type 611): writes one profile item (type 19); when
// the service does not know the item (7001, 7002) it adds it once (type 20)
// and writes again; reports the outcome (802).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/jx_task_base_impl.h"
#include "net/jx_task_context.h"

namespace tolvid {

// The flow is Running from its start to its report, so a second write cannot
// change the item of the one in progress; the task manager does not hand it
// out meanwhile.
class CSetProfile : public CJXTaskBaseImpl, public IJXTaskCallback {
 public:
  CSetProfile() = default;
  ~CSetProfile() override = default;

  // Add attempted := 0.
  void Init() override;
  // Clears the context and the add-attempted flag.
  void Uninit() override;
  // `param` points to a ProfileItem. E_FAIL when Running, for a null item or
  // when the write cannot be started (nothing is reported); otherwise 0.
  int32_t Start(const char16_t* product_key, intptr_t param) override;
  int32_t GetType() override { return kTaskSetProfile; }

  // Outcomes of the write (19) and the add (20); other types are ignored.
  int32_t OnTaskComplete(int32_t type, uint32_t request_id) override;
  int32_t OnTaskError(int32_t type, int32_t kind, int32_t code) override;

 private:
  // Starts call `type` with the flow's context; false when it did not start.
  bool StartStep(int32_t type);
  // "last_error", the 802 record and the end of the run.
  void Report(int32_t error);
  std::u16string key();

  CJXTaskContext context_;
  std::mutex lock_;  // guards the key and the item; a leaf
  std::u16string product_key_;
  std::u16string name_;
  std::u16string value_;
  std::atomic<int32_t> add_attempted_{0};
};

}  // namespace tolvid
