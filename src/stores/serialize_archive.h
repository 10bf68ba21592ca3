// Reads or writes one store data file in the format of dat_format.h. An
// archive belongs to the one call that created it (not for several threads).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "stores/dat_format.h"

namespace tolvid {

class CSerializeArchive {
 public:
  enum Mode : int32_t { kSave = 0, kLoad = 1 };

  CSerializeArchive(std::u16string path, Mode mode);
  CSerializeArchive(const CSerializeArchive&) = delete;
  CSerializeArchive& operator=(const CSerializeArchive&) = delete;
  // Writes the file when a save is still open.
  ~CSerializeArchive();

  // Save: prepares the 1 MiB staging buffer; 0 when the file's folder does
  // not exist or the buffer cannot be had. Load: reads and checks the whole
  // file (size, header, digest); 0 when it is refused, leaving an empty
  // payload. Either way the error flag is clear afterwards on load.
  int32_t Open();
  // Save: writes header, payload and trailer (the file appears complete or
  // not at all). Load: releases the payload.
  void Close();

  // Save-mode items; an item that does not fit sets the error flag and
  // writes nothing.
  void PutInt(int32_t value) {
    if (mode_ != kSave || !staging_ || uint64_t{position_} + 4 > limit_) {
      error_ = true;
      return;
    }
    std::memcpy(staging_.get() + position_, &value, 4);
    position_ += 4;
  }
  void PutBlock(const void* bytes, uint32_t n);
  void PutString(std::u16string_view text) {
    // 64-bit sums, which no text's size overflows.
    const uint64_t bytes = 2 * uint64_t{text.size()} + 2;
    const uint64_t padded = dat::Padded(bytes);
    if (bytes > dat::kStagingSize || mode_ != kSave || !staging_ ||
        uint64_t{position_} + 4 + padded > limit_) {
      error_ = true;
      return;
    }
    // The units, the terminator and the padding. The item's last 4 bytes are
    // zeroed first: they hold the whole of the terminator and padding (2 or
    // 4 bytes), and the units go in before them.
    uint8_t* at = staging_.get() + position_;
    const uint32_t n = static_cast<uint32_t>(bytes);
    const uint32_t zero = 0;
    std::memcpy(at, &n, 4);
    std::memcpy(at + padded, &zero, 4);
    if (!text.empty()) std::memcpy(at + 4, text.data(), 2 * text.size());
    position_ += static_cast<uint32_t>(4 + padded);
  }

  // Load-mode items. GetInt gives 0 and sets the error flag when fewer than
  // 4 bytes remain.
  int32_t GetInt() {
    if (payload_ == nullptr || uint64_t{position_} + 4 > limit_) {
      error_ = true;
      return 0;
    }
    int32_t value;
    std::memcpy(&value, payload_ + position_, 4);
    position_ += 4;
    return value;
  }
  // A copy of the next block's bytes, or false: at the payload's end without
  // an error (an absent trailing item), else with the error flag set for a
  // truncated count, a count <= 0 or a block that does not end strictly
  // before the payload's end.
  bool GetBlock(std::vector<uint8_t>* out);
  // The code units of the next block up to its first zero unit; false, with
  // target unchanged, when no block came.
  bool GetString(std::u16string* target);

  bool loading() const { return mode_ == kLoad; }
  bool error() const { return error_; }
  uint32_t position() const { return position_; }
  uint32_t limit() const { return limit_; }
  const std::u16string& path() const { return path_; }
  // Load: why the last Open refused the file (null when it was accepted).
  const char* refusal() const { return refusal_; }

 private:
  int32_t OpenForSave();
  int32_t OpenForLoad();
  void WriteFile();

  std::u16string path_;
  bool open_ = false;
  uint32_t position_ = 0;
  uint32_t limit_ = 0;
  // Save: the staging buffer. Load: the whole file; the payload starts at
  // payload_.
  std::unique_ptr<uint8_t[]> staging_;
  std::string file_;
  const uint8_t* payload_ = nullptr;
  Mode mode_;
  dat::FileHeader header_{};
  uint8_t trailer_[dat::kTrailerSize] = {};
  bool error_ = false;
  const char* refusal_ = nullptr;  // a static text
};

}  // namespace tolvid
