/*
 * Keeps properties as text in one map guarded by one lock; the integer calls are a thin layer that
 * formats on the way in and parses on the way out. A number can therefore be read from a value
 * stored as text, and "12abc" reads as 12.
 */
#include "core/global_property_cache.h"

#include <limits>
#include <mutex>

#include "platform/text.h"

namespace tolvid {
namespace {

// The leading decimal integer of a text: optional sign, digits up to the
// first other character; 0 when there are none. Saturates instead of
// overflowing.
int64_t LeadingInteger(std::u16string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  int64_t value = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    int digit = text[i] - u'0';
    // Tests before multiplying: after 922337203685477580 a digit 7 still fits, while 8 saturates.
    if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<int64_t>::min() : kMax;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

}  // namespace

CGlobalPropertyCache& CGlobalPropertyCache::GetInstance() {
  // The object is never deleted, so it stays usable while other static objects are destroyed at
  // exit.
  static CGlobalPropertyCache* cache = new CGlobalPropertyCache();
  return *cache;
}

int32_t CGlobalPropertyCache::SetTextValue(const char16_t* key, std::u16string_view value) {
  if (key == nullptr) return 0;
  std::u16string upper = platform::AsciiUpper(key);
  std::lock_guard<util::CCriLock> hold(lock_);
  entries_[std::move(upper)] = std::u16string(value);
  return 1;
}

int32_t CGlobalPropertyCache::GetTextValue(const char16_t* key, std::u16string* out) const {
  if (key == nullptr) return 0;
  // The same upper-casing as in SetTextValue; without it stored keys would be missed.
  std::u16string upper = platform::AsciiUpper(key);
  std::lock_guard<util::CCriLock> hold(lock_);
  auto it = entries_.find(upper);
  if (it == entries_.end()) return 0;
  // A null `out` makes the call a pure test for the key.
  if (out != nullptr) *out = it->second;
  return 1;
}

int32_t CGlobalPropertyCache::SetIntValue(const char16_t* key, int32_t value) {
  return SetTextValue(key, platform::ToWide(value));
}

int32_t CGlobalPropertyCache::GetIntValue(const char16_t* key, int64_t* out) const {
  std::u16string text;
  // The text is a copy, so it is parsed after the lock has been released.
  if (GetTextValue(key, &text) == 0) return 0;
  if (out != nullptr) *out = LeadingInteger(text);
  return 1;
}

void CGlobalPropertyCache::Clear() {
  std::lock_guard<util::CCriLock> hold(lock_);
  entries_.clear();
}

}  // namespace tolvid
