// How a module's entry points are exported: from the DLL's export table on
// Windows, with default visibility (every other symbol hidden) elsewhere.
// Entry points keep the C calling convention of the platform.
#pragma once

#if defined(_WIN32)
#define VEK_MODULE_EXPORT __declspec(dllexport)
#else
#define VEK_MODULE_EXPORT __attribute__((visibility("default")))
#endif
