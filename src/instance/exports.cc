// The library's exported entry points.
#include "flows/member_task_factory.h"
#include "instance/vek_exp_login_proxy.h"
#include "login/tolvid_package.h"
#include "login/vek_login_mgr.h"
#include "stores/store_managers.h"
#include "timers/timer_handler_factory_impl.h"
#include "tolvid/tolvid.h"

extern "C" {

// The stores, every task type and the timer handlers are reached through
// their lookups from here on.
TOLVID_API tolvid::IVekExpLogin* TOLVID_CALL CreateExpLogin(void) {
  tolvid::InstallStoreManagers();
  tolvid::InstallMemberTasks();
  tolvid::InstallTimerHandlers();
  return tolvid::GetExpLoginProxy();
}

TOLVID_API tolvid::IVekLoginMgr* TOLVID_CALL CreateVekLoginMgr(void) {
  return &tolvid::CVekLoginMgr::Instance();
}

TOLVID_API int32_t TOLVID_CALL InstallTolvidPackage(void) {
  return tolvid::InstallTolvidPackageIfNeeded();
}

}  // extern "C"
