/* The public platform header compiles as C, for hosts written in C. */
#include "tolvid/platform.h"

int VekPlatformHeaderCheck(void) { return VekMessageFd() >= 0 ? VEK_WM_COPYDATA : 0; }
