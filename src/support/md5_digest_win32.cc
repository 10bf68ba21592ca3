// Md5 through the Windows cryptography primitives (bcrypt).
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <climits>

#include "support/md5.h"

namespace tolvid {
namespace {

// The MD5 provider, opened once per process and kept for its life; the
// handle may be used by every thread. Null when the system offers no MD5.
BCRYPT_ALG_HANDLE Md5Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
      return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
    }
    return opened;
  }();
  return provider;
}

// The hash object of one digest, destroyed when it leaves scope.
class HashObject {
 public:
  explicit HashObject(BCRYPT_ALG_HANDLE provider) {
    if (!BCRYPT_SUCCESS(BCryptCreateHash(provider, &handle_, nullptr, 0, nullptr, 0, 0))) {
      handle_ = nullptr;
    }
  }
  ~HashObject() {
    if (handle_ != nullptr) BCryptDestroyHash(handle_);
  }
  HashObject(const HashObject&) = delete;
  HashObject& operator=(const HashObject&) = delete;

  BCRYPT_HASH_HANDLE get() const { return handle_; }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace

Md5Digest Md5(const void* data, size_t length) {
  Md5Digest digest{};
  BCRYPT_ALG_HANDLE provider = Md5Provider();
  if (provider == nullptr) return digest;
  HashObject hash(provider);
  if (hash.get() == nullptr) return digest;
  // BCryptHashData takes at most ULONG bytes a call.
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
  while (bytes != nullptr && length > 0) {
    const ULONG chunk = length > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(length);
    if (!BCRYPT_SUCCESS(BCryptHashData(hash.get(), bytes, chunk, 0))) {
      digest.fill(0);
      return digest;
    }
    bytes += chunk;
    length -= chunk;
  }
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest.data(), digest.size(), 0))) {
    digest.fill(0);
  }
  return digest;
}

}  // namespace tolvid
