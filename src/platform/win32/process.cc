// Processes on Windows: CreateProcessW with the command line as given (the
// child splits it by the rules SplitCommandLine follows), no inherited
// handles, never through a shell.
#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::Wide;

bool IsAbsolute(std::u16string_view path) {
  if (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) return true;
  return path.size() >= 3 && (path[0] == u'\\' || path[0] == u'/') &&
         (path[1] == u'\\' || path[1] == u'/');
}

// Starts the program; its process handle, or null.
HANDLE Start(std::u16string_view program, std::u16string_view command_line, DWORD* pid) {
  if (!IsAbsolute(program) || win32::HasNul(program)) return nullptr;
  const std::wstring path = Wide(program);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return nullptr;
  }
  // A NUL inside the line would cut it short: the text before it is the line.
  std::u16string line(command_line.substr(0, command_line.find(u'\0')));
  if (line.empty()) line = QuoteCommandLineArgument(program);
  std::wstring mutable_line = Wide(line);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(path.c_str(), mutable_line.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info)) {
    return nullptr;
  }
  CloseHandle(info.hThread);
  *pid = info.dwProcessId;
  return info.hProcess;
}

}  // namespace

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

std::optional<std::u16string> EnvironmentValue(std::u16string_view name) {
  if (name.empty() || name.find_first_of(std::u16string_view(u"=\0", 2)) != name.npos) {
    return std::nullopt;
  }
  const std::wstring wide = Wide(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::u16string();
    }
    if (n < buffer.size()) return win32::FromWide(buffer.data(), n);
    buffer.resize(n);
  }
}

int LaunchProcess(std::u16string_view program, std::u16string_view command_line) {
  DWORD pid = 0;
  HANDLE process = Start(program, command_line, &pid);
  if (process == nullptr) return -1;
  // No zombie to reap here: the system frees an ended process with its last
  // handle.
  CloseHandle(process);
  return static_cast<int>(pid);
}

int SpawnChild(std::u16string_view program, std::u16string_view command_line) {
  DWORD pid = 0;
  HANDLE process = Start(program, command_line, &pid);
  if (process == nullptr) return -1;
  // The handle stays open for the life of this process, so the id keeps
  // naming the child (also once it ended) until the caller has waited for
  // it through OpenProcess.
  static std::mutex mutex;
  static std::vector<HANDLE>* children = new std::vector<HANDLE>();
  std::lock_guard<std::mutex> hold(mutex);
  children->push_back(process);
  return static_cast<int>(pid);
}

bool WriteStandardError(std::string_view text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return false;
  while (!text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(err, text.data(), chunk, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace platform
