// The library's exported entry points.
#include "core/vek_exp_login_proxy.h"
#include "stores/store_managers.h"
#include "tolvid/tolvid.h"

extern "C" {

// The stores are reached through their lookups from here on.
TOLVID_API tolvid::IVekExpLogin* CreateExpLogin(void) {
  tolvid::InstallStoreManagers();
  return tolvid::GetExpLoginProxy();
}

// The login manager and the package installer are built with the login
// subsystem; until then they give their failure results.
TOLVID_API tolvid::IVekLoginMgr* CreateVekLoginMgr(void) { return nullptr; }

TOLVID_API int32_t InstallTolvidPackage(void) { return 0; }

}  // extern "C"
