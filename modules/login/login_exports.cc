// The stand-in login library's export.
#include "abi/login_abi.h"
#include "login_module.h"

extern "C" __attribute__((visibility("default"))) int32_t LoginGetModuleW(
    tolvid::IVekLoginModuleW** module) {
  if (module == nullptr) return -1;
  *module = &veklogin::CLoginModule::Instance();
  return 0;
}
