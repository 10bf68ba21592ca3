// The library's exported entry points.
#include "instance/vek_exp_login_proxy.h"
#include "tolvid/tolvid.h"

extern "C" {

TOLVID_API tolvid::IVekExpLogin* CreateExpLogin(void) { return tolvid::GetExpLoginProxy(); }

// The login manager and the package installer are built with the login
// subsystem; until then they give their failure results.
TOLVID_API tolvid::IVekLoginMgr* CreateVekLoginMgr(void) { return nullptr; }

TOLVID_API int32_t InstallTolvidPackage(void) { return 0; }

}  // extern "C"
