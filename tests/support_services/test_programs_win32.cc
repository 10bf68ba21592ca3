/*
 * Starts test programs with CreateProcessW and supplies the paths, library name, machine id and
 * data folder for Windows. RunProgram joins its arguments into one quoted command line, waits
 * without a time limit and returns the exit code. SetDataHome must come before it, because the
 * child takes its environment from this process.
 */
#include <windows.h>

#include <cstdlib>

#include "platform/process.h"
#include "test_programs.h"

namespace supporttest {
namespace {

std::wstring Wide(const std::string& text) {
  const std::u16string wide = platform::Utf8ToUtf16(text);
  // Both character types are 16 bits wide here, so copying unit by unit keeps surrogate pairs
  // intact.
  return std::wstring(wide.begin(), wide.end());
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, const std::string& stderr_path) {
  const std::wstring program = Wide(SystemPath(argv[0]));
  std::u16string line = u"\"" + platform::Utf8ToUtf16(SystemPath(argv[0])) + u"\"";
  for (size_t i = 1; i < argv.size(); ++i) {
    line += u" " + platform::QuoteCommandLineArgument(platform::Utf8ToUtf16(argv[i]));
  }
  std::wstring command(line.begin(), line.end());
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  HANDLE error_file = INVALID_HANDLE_VALUE;
  if (!stderr_path.empty()) {
    // The handle must be inheritable, or the child could not write to it.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    error_file = CreateFileW(Wide(stderr_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (error_file == INVALID_HANDLE_VALUE) return -1;
    // This flag replaces all three standard handles at once, so input and output are filled in
    // with the parent's own.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = error_file;
  }
  PROCESS_INFORMATION process = {};
  const BOOL started =
      CreateProcessW(program.c_str(), command.data(), nullptr, nullptr,
                     error_file != INVALID_HANDLE_VALUE, 0, nullptr, nullptr, &startup, &process);
  // The child holds its own inherited handle, so the parent's can be closed whether or not the
  // start succeeded.
  if (error_file != INVALID_HANDLE_VALUE) CloseHandle(error_file);
  if (!started) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &code)) {
    code = static_cast<DWORD>(-1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

std::string SystemPath(const std::string& path) {
  std::string result = path;
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

std::string RootedPath(const std::string& rooted) { return "C:" + SystemPath(rooted); }

std::string LibraryFileName() { return "VekExpLogin.dll"; }

std::string SystemMachineId() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return "";
  }
  wchar_t value[128] = {};
  // Registry strings need not end in a null. Offering 254 of the 256 bytes leaves the last zeroed
  // character as the terminator.
  DWORD size = sizeof(value) - sizeof(wchar_t);
  const LSTATUS status = RegQueryValueExW(key, L"MachineGuid", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return "";
  return platform::Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(value)));
}

void SetDataHome(const std::string& data_home) {
  const std::wstring wide = Wide(SystemPath(data_home));
  SetEnvironmentVariableW(L"APPDATA", wide.c_str());
  // The C runtime keeps its own copy of the environment, which SetEnvironmentVariableW does not
  // update; code reading through getenv needs this second call.
  _wputenv_s(L"APPDATA", wide.c_str());
}

}  // namespace supporttest
