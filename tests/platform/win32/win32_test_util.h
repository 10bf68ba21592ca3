// Helpers of the Win32 backend tests: a private temporary folder, names no
// other test process uses, and the child program beside the test program.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/text.h"

namespace win32test {

// A text unique to this process and call, for object, class and key names.
inline std::u16string UniqueName(std::u16string_view stem) {
  static int counter = 0;
  return std::u16string(stem) + u"-" + platform::ToWide(GetCurrentProcessId()) + u"-" +
         platform::ToWide(++counter);
}

// A temporary folder removed with its contents when the test ends.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, base);
    path_ = platform::PathAppend(std::u16string(reinterpret_cast<char16_t*>(base), n),
                                 UniqueName(u"vekplatform"));
    platform::CreateDirectories(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(Native()), ignored);
  }
  const std::u16string& path() const { return path_; }
  std::u16string File(std::u16string_view name) const { return platform::PathAppend(path_, name); }

 private:
  std::wstring Native() const {
    return std::wstring(reinterpret_cast<const wchar_t*>(path_.data()), path_.size());
  }
  std::u16string path_;
};

// The child program of these tests, beside the running test program.
inline std::u16string ChildProgram() {
  return platform::PathAppend(platform::PathFolder(platform::HostProgramPath()),
                              u"platform_win32_child.exe");
}

// The child programs to run the cross-process tests with: this build's, and
// the one of the other target's build beside this one (32-bit beside
// 64-bit) when it exists. A missing one fails the calling test when
// $VEK_TEST_OTHER_ARCH is "required" (as the project's test command sets it).
inline std::vector<std::u16string> PeerPrograms() {
  std::vector<std::u16string> programs = {ChildProgram()};
  const std::u16string other =
      platform::Utf8ToUtf16(VEK_OTHER_WIN32_BUILD "\\testprogs\\platform_win32_child.exe");
  if (platform::FileExists(other)) {
    programs.push_back(other);
  } else {
    wchar_t mode[16];
    const DWORD n = GetEnvironmentVariableW(L"VEK_TEST_OTHER_ARCH", mode, 16);
    if (n > 0 && n < 16 && std::wstring(mode, n) == L"required") {
      ADD_FAILURE() << "no child of the other word size at " << platform::Utf16ToUtf8(other);
    }
  }
  return programs;
}

inline const wchar_t* W(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

// Waits for a started child to end; its exit code, or -1.
inline int WaitForChild(int pid, DWORD timeout_ms = 30000) {
  HANDLE process =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process, timeout_ms) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process, &code)) {
    code = static_cast<DWORD>(-1);
  }
  CloseHandle(process);
  return static_cast<int>(code);
}

}  // namespace win32test
