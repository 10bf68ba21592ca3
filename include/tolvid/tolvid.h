// The member-centre library's exported entry points. A host compiled against
// this header (and links or loads libvekexplogin.so, VekExpLogin.dll on
// Windows) drives the library.
#pragma once

#include <cstdint>

#include "tolvid/exp_login.h"
#include "tolvid/login_mgr.h"
#include "tolvid/records.h"

// Calling conventions. On 32-bit Windows the three entry points are
// __stdcall, like the system's own DLL exports, and exported under their
// plain names (no "@0" decoration), so GetProcAddress(module,
// "CreateExpLogin") finds them. The interface methods (IVekExpLogin,
// IVekLoginMgr) are __thiscall: `this` in ECX, arguments on the stack, popped
// by the callee. That is the default for non-variadic member functions of
// both the platform's usual compiler and mingw-w64's GCC, which also lay out
// the tables of these interfaces alike (single inheritance, no virtual
// destructor, no overloads), so the interfaces carry no annotation. On
// x86-64 Windows and on Linux each system has a single convention, and
// TOLVID_CALL is empty.
#if defined(_WIN32) && !defined(_WIN64)
#define TOLVID_CALL __stdcall
#else
#define TOLVID_CALL
#endif

#if defined(_WIN32)
#if defined(VEK_EXPLOGIN_BUILD)
#define TOLVID_API __declspec(dllexport)
#else
#define TOLVID_API __declspec(dllimport)
#endif
#elif defined(VEK_EXPLOGIN_BUILD)
#define TOLVID_API __attribute__((visibility("default")))
#else
#define TOLVID_API
#endif

extern "C" {

// The process-wide experience-login object, created on the first call; null
// only when it cannot be allocated (a later call tries again).
TOLVID_API tolvid::IVekExpLogin* TOLVID_CALL CreateExpLogin(void);

// The process-wide login manager: the same object on every call of a process.
TOLVID_API tolvid::IVekLoginMgr* TOLVID_CALL CreateVekLoginMgr(void);

// Starts the member-centre package installer when the package is needed;
// 1 when started, else 0.
TOLVID_API int32_t TOLVID_CALL InstallTolvidPackage(void);

// Function types for hosts that look the entry points up (dlsym,
// GetProcAddress).
typedef tolvid::IVekExpLogin*(TOLVID_CALL* CreateExpLoginFn)(void);
typedef tolvid::IVekLoginMgr*(TOLVID_CALL* CreateVekLoginMgrFn)(void);
typedef int32_t(TOLVID_CALL* InstallTolvidPackageFn)(void);

}  // extern "C"
