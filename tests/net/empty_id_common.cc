// A common module whose common object answers with an empty machine id, as
// one on a machine without an id does (laid out as the common module by the
// machine id test).
#include "abi/base_modules_abi.h"
#include "abi/module_export.h"

namespace {

class EmptyIdCommon : public tolvid::IVekCommon {
 public:
  uint32_t GetInterfaceVersion() override { return 1; }
  int32_t GetModuleVersion(char16_t* buffer, uint32_t capacity) override {
    if (buffer == nullptr || capacity == 0) return 0;
    buffer[0] = u'\0';
    return 1;
  }
  int32_t GetMachineId(char16_t* buffer, uint32_t capacity) override {
    if (buffer == nullptr || capacity == 0) return 0;
    buffer[0] = u'\0';
    return 1;
  }
};

class EmptyIdInstance : public tolvid::IVekCommonInstance {
 public:
  tolvid::IVekCommon* GetCommon() override {
    static EmptyIdCommon common;
    return &common;
  }
};

}  // namespace

extern "C" VEK_MODULE_EXPORT tolvid::IVekCommonInstance* GetVekCommonInstance() {
  static EmptyIdInstance instance;
  return &instance;
}
