// The keyed input/output store of a task run: integer keys, text values, the
// first value of a key kept until ClearParams.
#pragma once

#include <map>
#include <string>

#include "net/jx_task.h"
#include "platform/locks.h"

namespace tolvid {

// Every operation holds the object's lock for its whole duration.
class CJXTaskContext : public IJXTaskContext, public CJXMutex {
 public:
  CJXTaskContext() = default;
  ~CJXTaskContext() override = default;

  int32_t GetParam(int32_t key, platform::Variant* out) override;
  int32_t SetParam(int32_t key, const platform::Variant* value) override;
  int32_t ClearParams() override;

  // Convenience for starters and tests: SetParam with a text value.
  void SetText(int32_t key, std::u16string_view value);
  // Convenience: the value of key, or false when absent.
  bool GetText(int32_t key, std::u16string* out);

 private:
  std::map<int32_t, std::u16string> params_;
};

}  // namespace tolvid
