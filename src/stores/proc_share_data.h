// The writer of one named shared-memory segment (layout in
// tolvid/segment_format.h): items are staged in a private buffer and
// committed into the segment under its named mutex. One writer serves one
// publishing thread at a time; its store serialises publishes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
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

  // The publish sequence's start: the handles of the same names held since
  // the last publish are kept while their names still lead to them (this
  // writer's hold keeps the segment alive, so opening the name again would
  // lead to the same segment); otherwise the
  // held handles are closed (state 0) and Create runs again, the segment
  // kept open in between. Either way staging restarts at length 0.
  int32_t Reopen(const char16_t* mapping_name, const char16_t* mutex_name);

  // Stage items; an item that does not fit is logged and skipped, later
  // smaller items still go in.
  void PutInt(int32_t value) {
    if (!Fits(4)) return Refuse(4);
    std::memcpy(staging_.get() + length_, &value, 4);
    length_ += 4;
  }
  void PutIntPair(int32_t a, int32_t b) {
    if (!Fits(8)) return Refuse(8);
    std::memcpy(staging_.get() + length_, &a, 4);
    std::memcpy(staging_.get() + length_ + 4, &b, 4);
    length_ += 8;
  }
  // 1 when written, 0 when it did not fit.
  int32_t PutBlock(const void* bytes, uint32_t n);
  void PutString(std::u16string_view text) {
    // The units, one zero unit and zero padding to a multiple of 4.
    const uint64_t n = 2 * uint64_t{text.size()} + 2;
    const uint64_t padded = (n + 3) & ~uint64_t{3};
    if (!Fits(padded + 4)) return Refuse(padded + 4);
    uint8_t* at = staging_.get() + length_;
    const uint32_t count = static_cast<uint32_t>(n);
    // The item's last 4 bytes are zeroed first: they hold the whole of the
    // terminator and padding (2 or 4 bytes), and the units go in before them.
    const uint32_t zero = 0;
    std::memcpy(at, &count, 4);
    std::memcpy(at + padded, &zero, 4);
    if (!text.empty()) std::memcpy(at + 4, text.data(), 2 * text.size());
    length_ += static_cast<uint32_t>(4 + padded);
  }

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
  bool Fits(uint64_t bytes) const { return staging_ && uint64_t{capacity_} - length_ >= bytes; }
  // Logs an item of `write_size` bytes that did not fit.
  void Refuse(uint64_t write_size);

  std::unique_ptr<platform::FileMapping> mapping_;
  std::unique_ptr<platform::NamedMutex> mutex_;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> staging_;
  int32_t state_ = 0;
  // The names the open handles were made from.
  std::u16string mapping_name_;
  std::u16string mutex_name_;
};

}  // namespace tolvid
