// Symbol visibility of the platform library's C++ interface.
#pragma once

#if defined(VEK_PLATFORM_BUILD)
#define VEK_PLATFORM_EXPORT __attribute__((visibility("default")))
#else
#define VEK_PLATFORM_EXPORT
#endif
