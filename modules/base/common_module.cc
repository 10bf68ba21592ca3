// VekCommon.so: the common object. Its machine id is a one-way hash of the
// system's machine id under a name of our own, so the raw id never leaves
// the machine and other programs cannot link it to theirs.
#include <openssl/evp.h>

#include <array>
#include <string>
#include <string_view>

#include "abi/base_modules_abi.h"
#include "platform/file_version.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kIdSalt = "vektolv member machine id v1:";
constexpr size_t kMachineIdFileMax = 4096;
constexpr const char16_t* kMachineIdFiles[] = {u"/etc/machine-id", u"/var/lib/dbus/machine-id"};

// The system's machine id (trimmed), or "" when none is readable.
std::string SystemMachineId() {
  for (const char16_t* file : kMachineIdFiles) {
    std::string text;
    if (!platform::ReadWholeFile(file, kMachineIdFileMax, &text)) continue;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
    if (!text.empty()) return text;
  }
  return {};
}

// 32 lower-case hex digits: the first 16 bytes of SHA-256(salt + id).
std::u16string DerivedMachineId() {
  const std::string raw = SystemMachineId();
  if (raw.empty()) return {};
  const std::string input = std::string(kIdSalt) + raw;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length < 16) {
    return {};
  }
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string id;
  for (size_t i = 0; i < 16; ++i) {
    id += kDigits[digest[i] >> 4];
    id += kDigits[digest[i] & 0x0F];
  }
  return id;
}

bool WriteText(const std::u16string& text, char16_t* buffer, uint32_t capacity) {
  if (buffer == nullptr || capacity == 0 || text.size() >= capacity) return false;
  platform::CopyToArray(text, buffer, capacity);
  return true;
}

class CommonObject : public tolvid::IVekCommon {
 public:
  uint32_t GetInterfaceVersion() override { return 1; }

  int32_t GetModuleVersion(char16_t* buffer, uint32_t capacity) override {
    const std::u16string version =
        platform::FileVersionText(platform::ModulePathOf(reinterpret_cast<const void*>(&Self)));
    return WriteText(version, buffer, capacity) ? 1 : 0;
  }

  int32_t GetMachineId(char16_t* buffer, uint32_t capacity) override {
    const std::u16string id = DerivedMachineId();
    if (id.empty()) return 0;
    return WriteText(id, buffer, capacity) ? 1 : 0;
  }

  static CommonObject* Self();
};

class CommonInstance : public tolvid::IVekCommonInstance {
 public:
  tolvid::IVekCommon* GetCommon() override { return CommonObject::Self(); }
};

CommonObject* CommonObject::Self() {
  static CommonObject object;
  return &object;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) tolvid::IVekCommonInstance*
GetVekCommonInstance() {
  static CommonInstance instance;
  return &instance;
}
