// The member-centre library's exported entry points. A host compiled against
// this header (and links or dlopens libvekexplogin.so) drives the library.
#pragma once

#include <cstdint>

#include "tolvid/exp_login.h"
#include "tolvid/login_mgr.h"
#include "tolvid/records.h"

#if defined(VEK_EXPLOGIN_BUILD)
#define TOLVID_API __attribute__((visibility("default")))
#else
#define TOLVID_API
#endif

extern "C" {

// The process-wide experience-login object, created on the first call; null
// only when it cannot be allocated (a later call tries again).
TOLVID_API tolvid::IVekExpLogin* CreateExpLogin(void);

// The process-wide login manager: the same object on every call of a process.
TOLVID_API tolvid::IVekLoginMgr* CreateVekLoginMgr(void);

// Starts the member-centre package installer when the package is needed;
// 1 when started, else 0.
TOLVID_API int32_t InstallTolvidPackage(void);

// Function types for hosts that look the entry points up with dlsym.
typedef tolvid::IVekExpLogin* (*CreateExpLoginFn)(void);
typedef tolvid::IVekLoginMgr* (*CreateVekLoginMgrFn)(void);
typedef int32_t (*InstallTolvidPackageFn)(void);

}  // extern "C"
