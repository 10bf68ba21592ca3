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
  // Re-making the handles would cost the open, lock and map calls and a
  // fresh page fault for every page written, for the same segment.
  // Handles whose files were removed (the runtime folder deleted under a
  // running host) are made again: readers open by name and would never see
  // what goes into the orphaned segment.
  if (mapping_name != nullptr && mutex_name != nullptr && state_ == 1 && mapping_ != nullptr &&
      mutex_ != nullptr && staging_ && mapping_name_ == mapping_name && mutex_name_ == mutex_name &&
      mapping_->StillNamed() && mutex_->StillNamed()) {
    length_ = 0;
    return 1;
  }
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
    mapping_name_ = mapping_name;
    mutex_.reset();
    mutex_ = platform::NamedMutex::Open(mutex_name);
    mutex_name_ = mutex_name;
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

void CProcShareData::Refuse(uint64_t write_size) {
  WriteLog(_NCRsLogUtility::GetInstance(),
           "procsharedata out of memory (max=%d,offset=%d write=%d)", static_cast<int>(capacity_),
           static_cast<int>(length_), static_cast<int>(write_size));
}

int32_t CProcShareData::PutBlock(const void* bytes, uint32_t n) {
  const uint64_t padded = dat::Padded(n);
  if (!Fits(padded + 4)) {
    Refuse(padded + 4);
    return 0;
  }
  uint8_t* at = staging_.get() + length_;
  std::memcpy(at, &n, 4);
  if (n > 0) std::memcpy(at + 4, bytes, n);
  std::memset(at + 4 + n, 0, padded - n);
  length_ += static_cast<uint32_t>(4 + padded);
  return 1;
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
  mapping_name_.clear();
  mutex_name_.clear();
  state_ = 0;
}

}  // namespace tolvid
