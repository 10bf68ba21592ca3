// Child programs through CreateProcessW with anonymous pipes. The child
// inherits exactly its three standard handles; a reader thread drains its
// output, since anonymous pipes have no wait with a timeout. Every child is
// in one job of the test process that ends it when the test process ends.
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "child_process.h"
#include "platform/process.h"
#include "platform/text.h"

namespace reltest {
namespace {

// The exit code Kill gives.
constexpr UINT kKilledExitCode = 0xDEAD;

// Owns one Windows handle and closes it when it goes. Both null and INVALID_HANDLE_VALUE count as
// empty, since Windows calls differ in which of them reports failure.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  // For calls that return a handle through a pointer: the old handle is closed first, so
  // overwriting the member leaks nothing.
  HANDLE* out() {
    reset();
    return &handle_;
  }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The job every child joins; it ends them when its last handle closes, which
// is at the latest when this process ends.
HANDLE ChildJob() {
  // Made once, on the first call, and shared by all children. The handle is not closed here, so
  // the system closes it at process end, and that triggers the kill-on-close limit.
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (made != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return made;
  }();
  return job;
}

// An inheritable copy of this process's standard error, or of NUL when it
// has none.
HANDLE InheritableStandardError() {
  // Only the NUL handle uses this; the duplicate is made inheritable by the TRUE passed to
  // DuplicateHandle.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE copy = nullptr;
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), error, GetCurrentProcess(), &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS)) {
    return copy;
  }
  return CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

}  // namespace

struct ChildProcess::Impl {
  Handle process;
  Handle in;   // write end of the child's standard input
  Handle out;  // read end of its standard output
  bool kill_sent = false;
  std::thread reader;
  std::mutex lock;  // guards buffer and ended
  std::condition_variable changed;
  std::string buffer;
  bool ended = false;

  // Runs on the reader thread until the pipe breaks or a read brings nothing. ReadFile blocks
  // outside the lock, so ReadLine can still take buffered lines and time out meanwhile. ended is
  // set after the last chunk is appended, so whoever sees it also sees all the output.
  void Drain() {
    char chunk[512];
    DWORD n = 0;
    while (ReadFile(out.get(), chunk, sizeof chunk, &n, nullptr) && n > 0) {
      {
        std::lock_guard<std::mutex> hold(lock);
        buffer.append(chunk, n);
      }
      changed.notify_all();
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      ended = true;
    }
    changed.notify_all();
  }
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
    : impl_(std::make_unique<Impl>()) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle child_in, child_out;
  if (!CreatePipe(child_in.out(), impl_->in.out(), &inherit, 0) ||
      !CreatePipe(impl_->out.out(), child_out.out(), &inherit, 0)) {
    return;
  }
  // CreatePipe made both ends of each pipe inheritable. The flag comes off the ends kept here, so
  // that other processes started with handle inheritance don't hold them open.
  SetHandleInformation(impl_->in.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(impl_->out.get(), HANDLE_FLAG_INHERIT, 0);
  Handle child_error(InheritableStandardError());
  if (!child_error.valid()) return;

  // The attribute list keeps a pointer to this array, not a copy, so the array must live until the
  // list is deleted.
  HANDLE inherited[] = {child_in.get(), child_out.get(), child_error.get()};
  SIZE_T size = 0;
  // This call is expected to fail; it only reports in size how many bytes the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return;
  const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                inherited, sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_in.get();
  startup.StartupInfo.hStdOutput = child_out.get();
  startup.StartupInfo.hStdError = child_error.get();
  startup.lpAttributeList = attributes;

  std::u16string line = u"\"" + platform::Utf8ToUtf16(program) + u"\"";
  for (const std::string& arg : args) {
    line += u" " + platform::QuoteCommandLineArgument(platform::Utf8ToUtf16(arg));
  }
  // Copies unit by unit, as wchar_t is also 16 bits on Windows. CreateProcessW may write into its
  // command line, so it gets this mutable string.
  std::wstring command(line.begin(), line.end());
  const std::u16string wide_program = platform::Utf8ToUtf16(program);
  const std::wstring application(wide_program.begin(), wide_program.end());
  PROCESS_INFORMATION started{};
  // Starts suspended, so the child runs no code, and can start no process of its own, before it is
  // in the job.
  const bool ok = listed && CreateProcessW(application.c_str(), command.data(), nullptr, nullptr,
                                           TRUE, CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                                           nullptr, nullptr, &startup.StartupInfo, &started);
  DeleteProcThreadAttributeList(attributes);
  if (!ok) return;
  *impl_->process.out() = started.hProcess;
  // A child that cannot join the job is ended while still suspended, and the reset makes running()
  // false, as for a failed start.
  if (ChildJob() == nullptr || !AssignProcessToJobObject(ChildJob(), started.hProcess)) {
    TerminateProcess(started.hProcess, kKilledExitCode);
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    impl_->process.reset();
    return;
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  // The child's ends are closed here, so its death ends the output.
  child_out.reset();
  // The thread uses a raw pointer to Impl, which stays valid because the destructor joins it
  // before impl_ goes. After the early returns above there is no thread to join.
  impl_->reader = std::thread([impl = impl_.get()] { impl->Drain(); });
}

ChildProcess::~ChildProcess() {
  Kill();
  Wait();
  // Joining comes last: the child's death closes its end of the output pipe, which makes ReadFile
  // fail and lets Drain finish.
  impl_->in.reset();
  if (impl_->reader.joinable()) impl_->reader.join();
}

bool ChildProcess::running() const { return impl_->process.valid(); }

std::string ChildProcess::ReadLine(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(impl_->lock);
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const size_t nl = impl_->buffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = impl_->buffer.substr(0, nl);
      impl_->buffer.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Checked only after the search for a newline, so complete lines still buffered are handed out
    // before "<eof>".
    if (impl_->ended) return "<eof>";
    if (impl_->changed.wait_until(hold, end) == std::cv_status::timeout) {
      // A line or the end may arrive just as the wait times out, before the lock is held again;
      // then the loop goes round and returns it instead of "<timeout>".
      if (impl_->buffer.find('\n') == std::string::npos && !impl_->ended) return "<timeout>";
    }
  }
}

bool ChildProcess::WriteLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::string_view rest = text;
  while (!rest.empty()) {
    DWORD n = 0;
    if (!WriteFile(impl_->in.get(), rest.data(), static_cast<DWORD>(rest.size()), &n, nullptr) ||
        n == 0) {
      return false;
    }
    rest.remove_prefix(n);
  }
  return true;
}

void ChildProcess::Kill() {
  if (!impl_->process.valid()) return;
  // Recorded only when the call succeeds, so a child that had already ended is not counted as
  // killed.
  if (TerminateProcess(impl_->process.get(), kKilledExitCode)) impl_->kill_sent = true;
}

ChildEnd ChildProcess::Wait() {
  ChildEnd end;
  if (!impl_->process.valid()) return end;
  WaitForSingleObject(impl_->process.get(), INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(impl_->process.get(), &code);
  // With the handle gone running() turns false, and a second Wait returns the default ChildEnd at
  // once.
  impl_->process.reset();
  // After a successful Kill the code is 0xDEAD, giving killed true and exit_code -1; a child that
  // returned 3 by itself gives killed false and exit_code 3.
  end.killed = impl_->kill_sent && known && code == kKilledExitCode;
  if (!end.killed && known) end.exit_code = static_cast<int>(code);
  return end;
}

}  // namespace reltest
