# Cross build for 32-bit Windows (toolchain-mingw.cmake).
set(VEK_MINGW_ARCH i686)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
