// The stand-in login library's export.
#include "abi/login_abi.h"
#include "abi/module_export.h"
#include "login_module.h"

// Stores the address of the one process-wide module; a null `module` gets -1.
extern "C" VEK_MODULE_EXPORT int32_t LoginGetModuleW(tolvid::IVekLoginModuleW** module) {
  if (module == nullptr) return -1;
  *module = &veklogin::CLoginModule::Instance();
  return 0;
}
