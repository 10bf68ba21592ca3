// The member service of the Windows tests is the Linux program, and pid()
// its Linux process id: Wine starts a Linux program named by its drive path
// as a Linux process, so the test sends the signal with the system's kill.
// The handle Wine gives for such a process cannot be waited on; the
// runner's Stop() waits for the service to end.
#include <windows.h>

#include <string>

#include "service_kill.h"

namespace reltest {

bool KillService(const vektest::MemberServiceRunner& service) {
  if (service.pid() <= 0) return false;
  std::wstring command = L"kill -KILL " + std::to_wstring(service.pid());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(L"Z:\\bin\\kill", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &started)) {
    return false;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

}  // namespace reltest
