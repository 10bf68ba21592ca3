// The context the sign-in flow hands to every step: the keyed texts of
// IJXTaskContext, plus the replacement of one key that a catalogue re-check
// needs (the id lists it builds supersede those of the earlier run).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "net/jx_task.h"

namespace tolvid {

// Every operation holds the object's lock for its whole duration; any thread.
class CLoginExpContext final : public IJXTaskContext {
 public:
  CLoginExpContext() = default;
  CLoginExpContext(const CLoginExpContext&) = delete;
  CLoginExpContext& operator=(const CLoginExpContext&) = delete;
  ~CLoginExpContext() = default;

  int32_t GetParam(int32_t key, platform::Variant* out) override;
  int32_t SetParam(int32_t key, const platform::Variant* value) override;
  int32_t ClearParams() override;

  // Sets `key` to `value`, replacing any earlier value.
  void Replace(int32_t key, std::u16string_view value);
  // The value of `key`; false when absent.
  bool GetText(int32_t key, std::u16string* out) const;

 private:
  mutable std::mutex lock_;
  std::map<int32_t, std::u16string> params_;
};

}  // namespace tolvid
