// The writer of one named shared-memory segment (layout in
// tolvid/segment_format.h): items are staged in a private buffer and
// committed into the segment under its named mutex. One writer serves one
// publishing thread at a time; its store serialises publishes.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/named_objects.h"

namespace tolvid {

class CProcShareData {
 public:
  static constexpr uint32_t kCapacity = 262144;

  CProcShareData() = default;
  CProcShareData(const CProcShareData&) = delete;
  CProcShareData& operator=(const CProcShareData&) = delete;
  // Closes both handles and frees the staging buffer.
  ~CProcShareData();

  // Opens (creating when missing) the mapping and the mutex, and restarts
  // staging at length 0; 1 when ready to stage. A mutex that cannot be had
  // is not reported: commits then run without it. Null names give 0.
  int32_t Create(const char16_t* mapping_name, const char16_t* mutex_name);

  // The publish sequence's start: closes the handles held (state 0) and
  // Creates again, keeping the segment open in between.
  int32_t Reopen(const char16_t* mapping_name, const char16_t* mutex_name);

  // Stage items; an item that does not fit is logged and skipped, later
  // smaller items still go in.
  void PutInt(int32_t value);
  void PutIntPair(int32_t a, int32_t b);
  // 1 when written, 0 when it did not fit.
  int32_t PutBlock(const void* bytes, uint32_t n);
  void PutString(std::u16string_view text);

  // Copies the staged data into the segment under the named mutex (cut to
  // 262,136 bytes with a log line when longer); nothing without a mapping.
  void Commit();
  // Closes the mapping and mutex handles; the staging buffer stays.
  void Close();

  bool has_mapping() const { return mapping_ != nullptr; }
  uint32_t length() const { return length_; }
  uint32_t capacity() const { return capacity_; }
  int32_t state() const { return state_; }

 private:
  bool Fits(uint64_t bytes, uint64_t write_size);

  std::unique_ptr<platform::FileMapping> mapping_;
  std::unique_ptr<platform::NamedMutex> mutex_;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> staging_;
  int32_t state_ = 0;
};

}  // namespace tolvid
