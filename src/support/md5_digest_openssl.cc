// Md5 through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "support/md5.h"

namespace tolvid {
namespace {

// The MD5 implementation, fetched from the default provider once per
// process: EVP_md5() would look it up again on every digest. The fetched
// object is immutable and shared by every thread; it is kept for the life of
// the process. Null when no provider offers MD5.
const EVP_MD* Md5Algorithm() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched != nullptr ? fetched : EVP_md5();
  }();
  return md;
}

}  // namespace

Md5Digest Md5(const void* data, size_t length) {
  Md5Digest digest{};
  unsigned int written = 0;
  static const unsigned char kEmpty = 0;
  if (data == nullptr) {
    data = &kEmpty;
    length = 0;
  }
  const EVP_MD* md = Md5Algorithm();
  if (md == nullptr || EVP_Digest(data, length, digest.data(), &written, md, nullptr) != 1 ||
      written != digest.size()) {
    digest.fill(0);
  }
  return digest;
}

}  // namespace tolvid
