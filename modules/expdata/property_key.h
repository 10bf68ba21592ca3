// The LMDB key of a property name: its UTF-8 bytes (1..kMaxNameBytes), built
// on the stack (without allocation for ASCII names).
#pragma once

#include <lmdb.h>

#include <cstddef>

#include "abi/share_data_abi.h"

namespace expdata {

struct PropertyKey {
  // Whole blocks of 8 code units are narrowed at a time, so the bytes have
  // room for one block's worth before and after them.
  static constexpr size_t kSlack = 8;

  // Fills the key from a NUL-terminated UTF-16 name; false when the name is
  // null, empty or longer than kMaxNameBytes in UTF-8. Reads the name up to
  // its NUL and never more than one code unit past the longest valid name
  // (whole aligned 16-byte blocks, which cannot reach into another page).
  bool Assign(const char16_t* name);

  // The key's bytes and size (valid after a successful Assign).
  const char* data() const { return storage_ + kSlack; }
  size_t size() const { return size_; }
  MDB_val val() { return MDB_val{size_, storage_ + kSlack}; }

 private:
  char* bytes() { return storage_ + kSlack; }
  // Encodes name[0..units) as UTF-8 (platform::Utf16ToUtf8: lone surrogates
  // become U+FFFD); false when the result is longer than kMaxNameBytes.
  bool EncodeUtf8(const char16_t* name, size_t units);

  char storage_[kSlack + kMaxNameBytes + 1 + kSlack];
  size_t size_ = 0;
};

}  // namespace expdata
