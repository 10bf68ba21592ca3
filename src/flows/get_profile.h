// The profile read flow (type 612): reads one item of the user's profile
// through the profile call (type 18) and reports it (800).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "net/jx_task_base_impl.h"
#include "net/jx_task_context.h"

namespace tolvid {

// The flow is Running while its call is out, so a second read cannot change
// the item name that the first one's report carries; the task manager does
// not hand it out meanwhile.
class CGetProfile : public CJXTaskBaseImpl, public IJXTaskCallback {
 public:
  CGetProfile() = default;
  ~CGetProfile() override = default;

  // Clears the context.
  void Uninit() override;
  // `param` points to the item name (a u16string; null reads the empty
  // name). E_FAIL when Running or when the call cannot be started (nothing
  // is reported); otherwise 0.
  int32_t Start(const char16_t* product_key, intptr_t param) override;
  int32_t GetType() override { return kTaskGetProfile; }

  // Outcomes of the profile call (type 18); other types are ignored.
  int32_t OnTaskComplete(int32_t type, uint32_t request_id) override;
  int32_t OnTaskError(int32_t type, int32_t kind, int32_t code) override;

 private:
  // "last_error", the 800 record and the end of the run.
  void Report(int32_t error);

  CJXTaskContext context_;
  std::mutex lock_;  // guards the key and the name; a leaf
  std::u16string product_key_;
  std::u16string name_;
  std::u16string value_;  // always empty: a read sends no value
};

}  // namespace tolvid
