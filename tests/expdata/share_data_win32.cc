// The Windows forms of the property store tests' helpers.
#include <windows.h>

#include <aclapi.h>

#include <string>

#include "platform/text.h"
#include "share_data_fixture.h"

namespace sharedatatest {

bool LetOthersWrite(const std::string& path) {
  const std::u16string path16 = platform::Utf8ToUtf16(path);
  std::wstring file(path16.begin(), path16.end());
  PACL old_dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &old_dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD world_size = sizeof world;
  bool ok = CreateWellKnownSid(WinWorldSid, nullptr, world, &world_size);
  EXPLICIT_ACCESSW grant{};
  grant.grfAccessPermissions = GENERIC_READ | GENERIC_WRITE;
  grant.grfAccessMode = GRANT_ACCESS;
  grant.grfInheritance = NO_INHERITANCE;
  grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(world);
  PACL new_dacl = nullptr;
  ok = ok && SetEntriesInAclW(1, &grant, old_dacl, &new_dacl) == ERROR_SUCCESS;
  ok = ok && SetNamedSecurityInfoW(file.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, new_dacl, nullptr) == ERROR_SUCCESS;
  if (new_dacl != nullptr) LocalFree(new_dacl);
  LocalFree(descriptor);
  return ok;
}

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
