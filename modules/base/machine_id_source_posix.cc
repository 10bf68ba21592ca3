// The machine id of /etc/machine-id (or D-Bus's copy) and SHA-256 through
// OpenSSL's EVP interface.
#include <openssl/evp.h>

#include <cstring>

#include "machine_id_source.h"
#include "platform/folders.h"

namespace vek_common {
namespace {

constexpr size_t kMachineIdFileMax = 4096;
constexpr const char16_t* kMachineIdFiles[] = {u"/etc/machine-id", u"/var/lib/dbus/machine-id"};

}  // namespace

std::string SystemMachineId() {
  for (const char16_t* file : kMachineIdFiles) {
    std::string text;
    if (!platform::ReadWholeFile(file, kMachineIdFileMax, &text)) continue;
    // Trims from the end only, one character per pass: "ab12 \n" loses the newline, then the
    // space, and gives "ab12".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
    // A file that is blank after trimming counts like an unreadable one, and the next path is
    // tried.
    if (!text.empty()) return text;
  }
  return {};
}

bool Sha256(std::string_view input, std::array<uint8_t, 32>* digest) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int length = 0;
  // SHA-256 yields 32 bytes, and the length must match before the copy; on failure *digest keeps
  // its old content.
  if (EVP_Digest(input.data(), input.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest->size()) {
    return false;
  }
  std::memcpy(digest->data(), out.data(), digest->size());
  return true;
}

}  // namespace vek_common
