#include <windows.h>

#include "process_exit.h"

namespace veklogin {
namespace {

bool g_process_ending = false;

}  // namespace

bool ProcessIsEnding() { return g_process_ending; }

}  // namespace veklogin

// The C runtime runs the module's static destructors after this for
// DLL_PROCESS_DETACH; `reserved` is not null when the process ends (the
// module is not being freed), and the other threads are gone by then.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) veklogin::g_process_ending = true;
  return TRUE;
}
