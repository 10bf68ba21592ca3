// The Windows forms of the property store tests' helpers.
#include <windows.h>

#include <string>

#include "platform/text.h"
#include "share_data_fixture.h"

namespace sharedatatest {

namespace {

// Ends the process with the exception's code, before the system's own filter
// could start a debugger (Wine starts one by default).
LONG WINAPI EndProcess(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void LetFaultsEndTheProcess() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(&EndProcess);
}

}  // namespace sharedatatest
