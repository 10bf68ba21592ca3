#include "stores/proc_share_data.h"

#include <cstring>
#include <new>

#include "stores/dat_format.h"
#include "support/log_utility.h"
#include "tolvid/segment_format.h"

namespace tolvid {

static_assert(CProcShareData::kCapacity == segment::kSegmentSize);

CProcShareData::~CProcShareData() { Close(); }

int32_t CProcShareData::Reopen(const char16_t* mapping_name, const char16_t* mutex_name) {
  // The old handle is dropped only after the new one is open, so the
  // segment never vanishes for its readers during a publish.
  std::unique_ptr<platform::FileMapping> previous = std::move(mapping_);
  Close();
  const int32_t result = Create(mapping_name, mutex_name);
  previous.reset();
  return result;
}

int32_t CProcShareData::Create(const char16_t* mapping_name, const char16_t* mutex_name) {
  if (mapping_name == nullptr || mutex_name == nullptr) return 0;
  if (mapping_ == nullptr) {
    state_ = 1;
    mapping_ = platform::FileMapping::Create(mapping_name, kCapacity);
    if (mapping_ == nullptr) return 0;
    mutex_.reset();
    mutex_ = platform::NamedMutex::Open(mutex_name);
    // A staging buffer from an earlier publish is reused: its contents are
    // restaged from offset 0, and a fresh 256 KiB allocation would cost page
    // faults at every publish.
    if (!staging_) staging_.reset(new (std::nothrow) uint8_t[kCapacity]);
    if (!staging_) {
      Close();
      return 0;
    }
    capacity_ = kCapacity;
  }
  length_ = 0;
  return 1;
}

bool CProcShareData::Fits(uint64_t bytes, uint64_t write_size) {
  if (staging_ && uint64_t{capacity_} - length_ >= bytes) return true;
  WriteLog(_NCRsLogUtility::GetInstance(),
           "procsharedata out of memory (max=%d,offset=%d write=%d)", static_cast<int>(capacity_),
           static_cast<int>(length_), static_cast<int>(write_size));
  return false;
}

void CProcShareData::PutInt(int32_t value) {
  if (!Fits(4, 4)) return;
  std::memcpy(staging_.get() + length_, &value, 4);
  length_ += 4;
}

void CProcShareData::PutIntPair(int32_t a, int32_t b) {
  if (!Fits(8, 8)) return;
  std::memcpy(staging_.get() + length_, &a, 4);
  std::memcpy(staging_.get() + length_ + 4, &b, 4);
  length_ += 8;
}

int32_t CProcShareData::PutBlock(const void* bytes, uint32_t n) {
  const uint64_t padded = dat::Padded(n);
  if (!Fits(padded + 4, padded + 4)) return 0;
  uint8_t* at = staging_.get() + length_;
  std::memcpy(at, &n, 4);
  if (n > 0) std::memcpy(at + 4, bytes, n);
  std::memset(at + 4 + n, 0, padded - n);
  length_ += static_cast<uint32_t>(4 + padded);
  return 1;
}

void CProcShareData::PutString(std::u16string_view text) {
  const uint64_t n = 2 * uint64_t{text.size()} + 2;
  const uint64_t padded = dat::Padded(n);
  if (!Fits(padded + 4, padded + 4)) return;
  uint8_t* at = staging_.get() + length_;
  const uint32_t count = static_cast<uint32_t>(n);
  std::memcpy(at, &count, 4);
  std::memcpy(at + 4, text.data(), 2 * text.size());
  std::memset(at + 4 + 2 * text.size(), 0, 2 + padded - n);
  length_ += static_cast<uint32_t>(4 + padded);
}

void CProcShareData::Commit() {
  if (state_ != 1 || mapping_ == nullptr || !staging_) return;
  const bool locked = mutex_ != nullptr && mutex_->Lock(-1);
  uint8_t* view = mapping_->data();
  if (view != nullptr && mapping_->size() >= kCapacity) {
    uint32_t n = length_;
    if (uint64_t{n} + 8 >= kCapacity) {
      WriteLog(_NCRsLogUtility::GetInstance(), "write shared memory error. %d %d",
               static_cast<int>(n), static_cast<int>(segment::kMaxDataLength));
      n = segment::kMaxDataLength;
    }
    std::memcpy(view, &n, 4);
    std::memcpy(view + 4, staging_.get(), n);
  }
  if (locked) mutex_->Unlock();
}

void CProcShareData::Close() {
  mapping_.reset();
  mutex_.reset();
  state_ = 0;
}

}  // namespace tolvid
