/*
 * Runs a child program with its standard output on a pipe, reads until the pipe closes, and only
 * then waits for the process to end. The caller gets the text without carriage returns, so both
 * line-ending styles compare equal. The list of reader programs can hold a second one, depending
 * on a file and an environment variable.
 */
#include <windows.h>

#include <cstdlib>

#include "child_output.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/text.h"

namespace storestest {
namespace {

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

std::string RunForOutput(const std::string& program, const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return "could not start";
  // Both ends were created inheritable, but the child needs only the write end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const std::u16string path = platform::Utf8ToUtf16(program);
  std::u16string line = u"\"" + path + u"\"";
  for (const std::string& arg : args) {
    line += u" " + platform::QuoteCommandLineArgument(platform::Utf8ToUtf16(arg));
  }
  std::wstring command = Wide(line);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  // TRUE lets the child inherit write_end. CreateProcessW may modify the command line, so it gets
  // a mutable buffer.
  const BOOL started = CreateProcessW(Wide(path).c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // While this process held a write end, ReadFile would keep waiting after the child's exit
  // instead of failing and ending the loop.
  CloseHandle(write_end);
  std::string text;
  char buffer[65536];
  DWORD n = 0;
  while (started && ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    text.append(buffer, n);
  }
  CloseHandle(read_end);
  if (!started) return "could not start";
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The C runtime of the child writes its lines with CR LF.
  std::string lines;
  for (char c : text) {
    if (c != '\r') lines.push_back(c);
  }
  return lines;
}

std::vector<std::string> SegmentReaders() {
  std::vector<std::string> readers = {VEK_SEGMENT_CHILD};
  // A second reader that is not there is passed over, unless VEK_TEST_OTHER_ARCH is "required".
  if (platform::FileExists(platform::Utf8ToUtf16(VEK_OTHER_SEGMENT_CHILD))) {
    readers.push_back(VEK_OTHER_SEGMENT_CHILD);
  } else if (const char* mode = std::getenv("VEK_TEST_OTHER_ARCH");
             mode != nullptr && std::string(mode) == "required") {
    readers.push_back(VEK_OTHER_SEGMENT_CHILD);  // fails to start, and the test says so
  }
  return readers;
}

}  // namespace storestest
