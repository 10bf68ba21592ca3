// Symbol visibility of the platform library's C++ interface: exported from
// the shared object or DLL that builds it, imported by its users on Windows.
#pragma once

#if defined(_WIN32)
#if defined(VEK_PLATFORM_BUILD)
#define VEK_PLATFORM_EXPORT __declspec(dllexport)
#else
#define VEK_PLATFORM_EXPORT __declspec(dllimport)
#endif
#elif defined(VEK_PLATFORM_BUILD)
#define VEK_PLATFORM_EXPORT __attribute__((visibility("default")))
#else
#define VEK_PLATFORM_EXPORT
#endif

// The printf format check of the platform's formatting functions: the C99
// conversions (%zu, %lld) of the GNU printf also with the Windows C library.
#if defined(_WIN32)
#define VEK_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define VEK_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#endif
