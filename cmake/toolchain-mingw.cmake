# Cross build for Windows with the mingw-w64 posix-thread-model compilers
# (the unsuffixed names are the win32 thread model, which lacks std::thread
# and std::mutex). Programs built here run under Wine. Included by the
# toolchain file of each target, which sets VEK_MINGW_ARCH (i686 or x86_64)
# and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
set(VEK_MINGW_TRIPLE ${VEK_MINGW_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${VEK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VEK_MINGW_TRIPLE}-windres)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Third-party libraries built by scripts/deps win32 for this target.
set(VEK_DEPS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/deps/${VEK_MINGW_ARCH}/prefix" CACHE PATH
    "Prefix holding the cross-built JsonCpp, LMDB and GoogleTest")
set(CMAKE_FIND_ROOT_PATH /usr/${VEK_MINGW_TRIPLE} ${VEK_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees only the libraries of this target, never the machine's own.
set(ENV{PKG_CONFIG_LIBDIR} "${VEK_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
