#include "stores/serialize_archive.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/file_ops.h"
#include "platform/folders.h"
#include "support/md5.h"

namespace tolvid {
namespace {

// The number of 16-bit units at `at` before the first zero unit, at most
// `units`: four units per step while whole words remain.
size_t UnitsBeforeZero(const uint8_t* at, size_t units) {
  constexpr uint64_t kLow = 0x0001000100010001;
  constexpr uint64_t kHigh = 0x8000800080008000;
  size_t i = 0;
  for (; i + 4 <= units; i += 4) {
    uint64_t word;
    std::memcpy(&word, at + 2 * i, 8);
    // Non-zero exactly when one of the four units is zero.
    if (((word - kLow) & ~word & kHigh) != 0) break;
  }
  while (i < units && (at[2 * i] | at[2 * i + 1]) != 0) ++i;
  return i;
}

}  // namespace

CSerializeArchive::CSerializeArchive(std::u16string path, Mode mode)
    : path_(std::move(path)), mode_(mode) {}

CSerializeArchive::~CSerializeArchive() { Close(); }

int32_t CSerializeArchive::Open() {
  Close();
  header_ = {};
  std::memset(trailer_, 0, sizeof trailer_);
  return mode_ == kSave ? OpenForSave() : OpenForLoad();
}

int32_t CSerializeArchive::OpenForSave() {
  // The file itself is written whole at Close; here only its folder must be
  // there, as creating the file would need it.
  if (path_.empty() || !platform::DirectoryExists(platform::PathFolder(path_))) return 0;
  staging_.reset(new (std::nothrow) uint8_t[dat::kStagingSize]);
  if (!staging_) return 0;
  limit_ = dat::kStagingSize;
  position_ = 0;
  open_ = true;
  return 1;
}

int32_t CSerializeArchive::OpenForLoad() {
  file_.clear();
  payload_ = nullptr;
  limit_ = 0;
  position_ = 0;
  refusal_ = nullptr;
  const long long size = platform::FileSize(path_);
  if (size < 0) {
    refusal_ = "cannot be read";
  } else if (static_cast<uint64_t>(size) > dat::kMaxFileSize) {
    refusal_ = "larger than 64 MiB";
  } else if (size <= dat::kFrameSize) {
    refusal_ = "shorter than its frame";
  } else if (!platform::ReadWholeFile(path_, dat::kMaxFileSize, &file_) ||
             file_.size() < dat::kHeaderSize) {
    refusal_ = "cannot be read";
  } else {
    std::memcpy(&header_, file_.data(), dat::kHeaderSize);
    const uint64_t length = header_.payloadLength;
    // The size read decides, so a file that changed since it was measured
    // is judged by the bytes actually held.
    if (std::memcmp(header_.magic, dat::kMagic, 4) != 0 || header_.format != dat::kFormatWord) {
      refusal_ = "bad header";
    } else if (file_.size() != length + dat::kFrameSize) {
      refusal_ = "size does not match its header";
    } else {
      payload_ = reinterpret_cast<const uint8_t*>(file_.data()) + dat::kHeaderSize;
      std::memcpy(trailer_, payload_ + length, dat::kTrailerSize);
      const Md5Digest digest = Md5(payload_, length);
      if (std::memcmp(digest.data(), header_.digest, digest.size()) == 0) {
        limit_ = static_cast<uint32_t>(length);
      } else {
        refusal_ = "digest mismatch";
      }
    }
  }
  const bool ok = refusal_ == nullptr;
  if (!ok) {
    file_.clear();
    file_.shrink_to_fit();
    payload_ = nullptr;
    limit_ = 0;
  }
  error_ = false;
  open_ = ok;
  return ok ? 1 : 0;
}

void CSerializeArchive::Close() {
  if (!open_) return;
  open_ = false;
  if (mode_ == kSave) {
    WriteFile();
    staging_.reset();
  } else {
    file_.clear();
    file_.shrink_to_fit();
    payload_ = nullptr;
  }
  position_ = 0;
  limit_ = 0;
}

void CSerializeArchive::WriteFile() {
  const uint32_t length = position_;
  std::memcpy(header_.magic, dat::kMagic, 4);
  header_.format = dat::kFormatWord;
  header_.payloadLength = length;
  header_.zero1 = 0;
  const Md5Digest digest = Md5(staging_.get(), length);
  std::memcpy(header_.digest, digest.data(), digest.size());
  std::memset(header_.zero2, 0, sizeof header_.zero2);
  std::memset(trailer_, 0, sizeof trailer_);
  // Nothing reports a failed write: the file is then missing, which the next
  // load treats as absent.
  platform::WriteFileParts(
      path_, {std::string_view(reinterpret_cast<const char*>(&header_), sizeof header_),
              std::string_view(reinterpret_cast<const char*>(staging_.get()), length),
              std::string_view(reinterpret_cast<const char*>(trailer_), sizeof trailer_)});
}

void CSerializeArchive::PutBlock(const void* bytes, uint32_t n) {
  const uint64_t padded = dat::Padded(n);
  if (mode_ != kSave || !staging_ || uint64_t{position_} + 4 + padded > limit_) {
    error_ = true;
    return;
  }
  uint8_t* at = staging_.get() + position_;
  std::memcpy(at, &n, 4);
  if (n > 0) std::memcpy(at + 4, bytes, n);
  std::memset(at + 4 + n, 0, padded - n);
  position_ += static_cast<uint32_t>(4 + padded);
}

bool CSerializeArchive::GetBlock(std::vector<uint8_t>* out) {
  if (position_ >= limit_) return false;
  if (payload_ == nullptr || uint64_t{position_} + 4 > limit_) {
    error_ = true;
    return false;
  }
  int32_t n;
  std::memcpy(&n, payload_ + position_, 4);
  position_ += 4;
  if (n <= 0 || uint64_t{position_} + static_cast<uint32_t>(n) >= limit_) {
    error_ = true;
    return false;
  }
  out->assign(payload_ + position_, payload_ + position_ + n);
  position_ += static_cast<uint32_t>(dat::Padded(static_cast<uint32_t>(n)));
  return true;
}

bool CSerializeArchive::GetString(std::u16string* target) {
  // Read in place: the same checks as GetBlock without the copy.
  if (position_ >= limit_) return false;
  if (payload_ == nullptr || uint64_t{position_} + 4 > limit_) {
    error_ = true;
    return false;
  }
  int32_t n;
  std::memcpy(&n, payload_ + position_, 4);
  position_ += 4;
  if (n <= 0 || uint64_t{position_} + static_cast<uint32_t>(n) >= limit_) {
    error_ = true;
    return false;
  }
  const uint8_t* at = payload_ + position_;
  const size_t units = static_cast<uint32_t>(n) / 2;
  const size_t length = UnitsBeforeZero(at, units);
  // Copied straight from the file bytes (2-aligned: the payload starts at an
  // even offset of the buffer and blocks at multiples of 4).
  target->assign(reinterpret_cast<const char16_t*>(at), length);
  position_ += static_cast<uint32_t>(dat::Padded(static_cast<uint32_t>(n)));
  return true;
}

}  // namespace tolvid
