// VekCommon.so: the common object. Its machine id is a one-way hash of the
// system's machine id under a name of our own, so the raw id never leaves
// the machine and other programs cannot link it to theirs.
#include <array>
#include <string>
#include <string_view>

#include "abi/base_modules_abi.h"
#include "abi/module_export.h"
#include "machine_id_source.h"
#include "platform/file_version.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kIdSalt = "vektolv member machine id v1:";

// 32 lower-case hex digits: the first 16 bytes of SHA-256(salt + id).
std::u16string DerivedMachineId() {
  const std::string raw = vek_common::SystemMachineId();
  if (raw.empty()) return {};
  const std::string input = std::string(kIdSalt) + raw;
  std::array<uint8_t, 32> digest{};
  if (!vek_common::Sha256(input, &digest)) return {};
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

extern "C" VEK_MODULE_EXPORT tolvid::IVekCommonInstance* GetVekCommonInstance() {
  static CommonInstance instance;
  return &instance;
}
