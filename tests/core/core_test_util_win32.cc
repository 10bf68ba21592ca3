// The child processes of the core tests on Windows: CreateProcessW with
// pipes on its standard input and output. A pipe cannot be waited on with
// the message queue, so a reader thread moves the child's output into a
// buffer and sets an event that MsgWaitForMultipleObjects takes.
#include <gtest/gtest.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core_test_util.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/text.h"

namespace coretest {

// Shared with the reader thread, which holds a plain pointer to it, so the object must stay in
// place until that thread is joined.
struct ChildClient::Io {
  HANDLE process = nullptr;
  HANDLE in = nullptr;   // the child's standard input, our end
  HANDLE out = nullptr;  // the child's standard output, our end
  HANDLE arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // set while bytes or ended
  std::thread reader;
  std::mutex mutex;  // guards bytes and ended
  std::string bytes;
  bool ended = false;

  void Read() {
    char chunk[4096];
    for (;;) {
      DWORD got = 0;
      // Blocks outside the lock, so ReadMore can take bytes meanwhile. A failed or empty read
      // counts as the end of the output.
      const bool ok = ReadFile(out, chunk, sizeof chunk, &got, nullptr) && got > 0;
      std::lock_guard<std::mutex> lock(mutex);
      if (ok) {
        bytes.append(chunk, got);
      } else {
        ended = true;
      }
      // Set under the mutex, as ReadMore resets it under the same one; otherwise a reset could
      // wipe out the signal for bytes just added.
      SetEvent(arrived);
      if (!ok) return;
    }
  }
};

std::vector<std::string> ClientPrograms() {
  // The program of the other word size goes last, so back() gives it when it exists and this
  // build's own otherwise.
  std::vector<std::string> programs = {VEK_CORE_CHILD_CLIENT};
  const std::string other = VEK_OTHER_CHILD_CLIENT;
  if (platform::FileExists(platform::Utf8ToUtf16(other))) {
    programs.push_back(other);
  } else if (platform::EnvironmentValue(u"VEK_TEST_OTHER_ARCH") == u"required") {
    ADD_FAILURE() << "no client program of the other word size at " << other;
  }
  return programs;
}

void ChildClient::IoDeleter::operator()(Io* io) const {
  if (io->in != nullptr) CloseHandle(io->in);
  // The reader uses out, arrived and the buffer, so it is joined before they are closed or freed.
  // It ends when the child's output does, which is why ~ChildClient runs Kill first.
  if (io->reader.joinable()) io->reader.join();
  if (io->out != nullptr) CloseHandle(io->out);
  if (io->process != nullptr) CloseHandle(io->process);
  if (io->arrived != nullptr) CloseHandle(io->arrived);
  delete io;
}

bool ChildClient::Spawn(const std::string& program, const std::vector<std::string>& args) {
  // Created first so that each early return leaves the handles opened so far to IoDeleter.
  io_.reset(new Io);
  if (io_->arrived == nullptr) return false;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE child_in = nullptr;
  HANDLE child_out = nullptr;
  if (!CreatePipe(&child_in, &io_->in, &inherit, 0)) return false;
  if (!CreatePipe(&io_->out, &child_out, &inherit, 0)) {
    CloseHandle(child_in);
    return false;
  }
  // CreatePipe made both ends inheritable. Our ends must not pass to the child: holding the write
  // end of its own input, it would never see that input end.
  SetHandleInformation(io_->in, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(io_->out, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const std::u16string program16 = platform::Utf8ToUtf16(program);
  std::u16string command = u"\"" + program16 + u"\"";
  for (const std::string& arg : args) {
    command += u" " + platform::QuoteCommandLineArgument(platform::Utf8ToUtf16(arg));
  }
  // CreateProcessW may write into the command line, so it gets a modifiable copy.
  std::wstring line(command.begin(), command.end());
  const std::wstring application(program16.begin(), program16.end());
  PROCESS_INFORMATION started{};
  const bool ok = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, nullptr, &startup, &started);
  CloseHandle(child_in);
  // While we held this write end, the reader's ReadFile would not fail after the child's exit and
  // the thread would never finish.
  CloseHandle(child_out);
  if (!ok) return false;
  CloseHandle(started.hThread);
  io_->process = started.hProcess;
  Io* io = io_.get();
  // Started only once the child runs; on the failure paths reader stays unjoinable and IoDeleter
  // skips the join.
  io_->reader = std::thread([io] { io->Read(); });
  return true;
}

void ChildClient::Kill() {
  if (!io_ || io_->process == nullptr) return;
  TerminateProcess(io_->process, 9);
  // TerminateProcess only requests the end, so the wait makes sure the process is gone on return.
  WaitForSingleObject(io_->process, INFINITE);
  CloseHandle(io_->process);
  io_->process = nullptr;
}

void ChildClient::CloseInput() {
  if (!io_ || io_->in == nullptr) return;
  CloseHandle(io_->in);
  io_->in = nullptr;
}

int ChildClient::Wait() {
  if (!io_ || io_->process == nullptr) return -1;
  // Serve this thread's windows meanwhile: the child may be sending to them.
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &io_->process, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_OBJECT_0 + 1) {
      VekPumpMessages(0);
    } else {
      // The process handle is kept here, so Kill can still end the child.
      return -1;
    }
  }
  // Stays -1 if the exit code cannot be read; a child that exits with 0xFFFFFFFF looks the same.
  DWORD code = static_cast<DWORD>(-1);
  GetExitCodeProcess(io_->process, &code);
  CloseHandle(io_->process);
  io_->process = nullptr;
  return static_cast<int>(code);
}

void ChildClient::Command(const std::string& line) {
  const std::string text = line + "\n";
  size_t written = 0;
  while (written < text.size()) {
    DWORD n = 0;
    // WriteFile may take only part of the text; n moves the start of the next write.
    if (!WriteFile(io_->in, text.data() + written, static_cast<DWORD>(text.size() - written), &n,
                   nullptr) ||
        n == 0) {
      return;
    }
    written += n;
  }
}

bool ChildClient::ReadMore(int timeout_ms) {
  // Serve this thread's windows (requests of the child) while waiting.
  const DWORD woke = MsgWaitForMultipleObjects(1, &io_->arrived, FALSE,
                                               static_cast<DWORD>(timeout_ms), QS_ALLINPUT);
  if (woke == WAIT_OBJECT_0 + 1) VekPumpMessages(0);
  std::lock_guard<std::mutex> lock(io_->mutex);
  const bool got = !io_->bytes.empty();
  buffer_ += io_->bytes;
  io_->bytes.clear();
  // Bytes left at the end still give true once: if the child prints a last line and exits, this
  // call delivers it and the next returns false. The event stays set, so no later call waits for
  // output that cannot come.
  if (io_->ended) return got;
  // The buffer was emptied under this lock, so the event again means unread bytes or the end.
  ResetEvent(io_->arrived);
  return true;
}

}  // namespace coretest
