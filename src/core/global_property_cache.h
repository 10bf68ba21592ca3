// The process property cache: text values under keys that ignore the case of
// ASCII letters (the data-folder override and the local task and privilege
// switch values a host sets). Not persisted, not shared between processes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/locks.h"

namespace tolvid {

class CGlobalPropertyCache {
 public:
  // The process-wide instance, created (empty) on the first call.
  static CGlobalPropertyCache& GetInstance();

  CGlobalPropertyCache() = default;
  CGlobalPropertyCache(const CGlobalPropertyCache&) = delete;
  CGlobalPropertyCache& operator=(const CGlobalPropertyCache&) = delete;

  // Inserts or replaces the value of the key (ASCII letters of the key
  // upper-cased); 0 for a null key, else 1.
  int32_t SetTextValue(const char16_t* key, std::u16string_view value);

  // Copies the value of the key into `out`; 1 on a hit, 0 on a miss or a null
  // key (out untouched).
  int32_t GetTextValue(const char16_t* key, std::u16string* out) const;

  // SetTextValue with the decimal text of `value`.
  int32_t SetIntValue(const char16_t* key, int32_t value);

  // The leading decimal integer (optional sign) of the key's text, 0 when the
  // text has none; 1 on a hit, 0 on a miss (out untouched).
  int32_t GetIntValue(const char16_t* key, int64_t* out) const;

  // Removes every entry.
  void Clear();

 private:
  // A leaf of the library's lock order (instance/vek_exp_login_proxy.h).
  mutable util::CCriLock lock_;
  std::map<std::u16string, std::u16string> entries_;
};

}  // namespace tolvid
