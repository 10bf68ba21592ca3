// The reader runs with CreateProcessW, its arguments quoted for its own
// command-line split, its output read from a pipe until the process ends.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/process.h"
#include "platform/text.h"
#include "segment_reader_process.h"

namespace flowtest {
namespace {

// Copies unit by unit; wchar_t is 16 bits wide on Windows, so surrogate pairs stay intact.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Owns a kernel handle.
struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  // A copy would close the same handle twice.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != nullptr) CloseHandle(h);
  }
};

}  // namespace

std::vector<std::string> SegmentReaderPrograms() {
  std::vector<std::string> programs = {VEK_SEGMENT_CHILD};
  const std::u16string other = platform::Utf8ToUtf16(VEK_OTHER_SEGMENT_CHILD);
  if (GetFileAttributesW(Wide(other).c_str()) != INVALID_FILE_ATTRIBUTES) {
    programs.push_back(VEK_OTHER_SEGMENT_CHILD);
  } else if (platform::EnvironmentValue(u"VEK_TEST_OTHER_ARCH") == u"required") {
    // Records the failure without returning, so the caller still gets this build's reader.
    ADD_FAILURE() << "no segment reader of the other word size at " << VEK_OTHER_SEGMENT_CHILD;
  }
  return programs;
}

std::string RunAndReadOutput(const std::string& program, const std::vector<std::string>& args) {
  std::u16string path = platform::Utf8ToUtf16(program);
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  std::u16string line = u"\"" + path + u"\"";
  for (const std::string& arg : args) {
    line += u" " + platform::QuoteCommandLineArgument(platform::Utf8ToUtf16(arg));
  }
  // CreateProcessW may write into its command line, so it needs a buffer that can be changed.
  std::wstring command = Wide(line);

  // TRUE makes both pipe ends inheritable; the child needs only the write end, so the read end
  // loses the flag again below.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  Handle read_end;
  Handle write_end;
  if (!CreatePipe(&read_end.h, &write_end.h, &inherit, 0)) return {};
  SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end.h;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return {};
  }
  Handle process_handle;
  process_handle.h = process.hProcess;
  CloseHandle(process.hThread);
  // Only the child holds the write end now, so the read ends when it exits.
  CloseHandle(write_end.h);
  // Keeps the destructor from closing the handle a second time.
  write_end.h = nullptr;

  std::string out;
  char chunk[4096];
  DWORD got = 0;
  // Once the write end is closed and the pipe is empty, ReadFile fails, which ends the loop
  // normally.
  while (ReadFile(read_end.h, chunk, sizeof chunk, &got, nullptr) && got > 0)
    out.append(chunk, got);
  // The wait comes after the reading: a child that filled the pipe would block on its write and
  // never exit if this came first.
  WaitForSingleObject(process_handle.h, INFINITE);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace flowtest
