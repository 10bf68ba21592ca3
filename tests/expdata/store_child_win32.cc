// The store tests' child on Windows: CreateProcessW with pipes on its
// standard input and output, and a reader thread that collects its output
// so that a read can wait with a limit.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/process.h"
#include "platform/text.h"
#include "store_child.h"

namespace vektest {

struct StoreChild::Process {
  HANDLE process = nullptr;
  HANDLE in = nullptr;   // the child's standard input, our end
  HANDLE out = nullptr;  // the child's standard output, our end
  std::thread reader;
  std::mutex mutex;  // guards buffer and ended
  std::condition_variable arrived;
  std::string buffer;
  bool ended = false;

  void Read() {
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(out, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      std::lock_guard<std::mutex> lock(mutex);
      buffer.append(chunk, got);
      arrived.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    arrived.notify_all();
  }
};

StoreChild::StoreChild(const std::string& program, const std::string& module_folder)
    : process_(new Process) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE child_in = nullptr;
  HANDLE child_out = nullptr;
  if (!CreatePipe(&child_in, &process_->in, &inherit, 0)) return;
  if (!CreatePipe(&process_->out, &child_out, &inherit, 0)) {
    CloseHandle(child_in);
    return;
  }
  SetHandleInformation(process_->in, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(process_->out, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const std::u16string program16 = platform::Utf8ToUtf16(program);
  const std::u16string command =
      u"\"" + program16 + u"\" " +
      platform::QuoteCommandLineArgument(platform::Utf8ToUtf16(module_folder));
  std::wstring line(command.begin(), command.end());
  const std::wstring application(program16.begin(), program16.end());
  PROCESS_INFORMATION started{};
  const bool ok = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, nullptr, &startup, &started);
  CloseHandle(child_in);
  CloseHandle(child_out);
  if (!ok) return;
  CloseHandle(started.hThread);
  process_->process = started.hProcess;
  Process* process = process_.get();
  process_->reader = std::thread([process] { process->Read(); });
}

StoreChild::~StoreChild() {
  Kill();
  if (process_->in != nullptr) CloseHandle(process_->in);
  if (process_->reader.joinable()) process_->reader.join();
  if (process_->out != nullptr) CloseHandle(process_->out);
}

std::string StoreChild::ReadLine() {
  std::unique_lock<std::mutex> lock(process_->mutex);
  std::string& buffer = process_->buffer;
  const bool ready = process_->arrived.wait_for(lock, std::chrono::seconds(10), [&] {
    return buffer.find('\n') != std::string::npos || process_->ended;
  });
  const size_t newline = buffer.find('\n');
  if (newline == std::string::npos) return ready ? "<eof>" : "<timeout>";
  std::string line = buffer.substr(0, newline);
  buffer.erase(0, newline + 1);
  // The child's standard output is in text mode: its lines end "\r\n".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string StoreChild::Ask(const std::string& command) {
  const std::string line = command + "\n";
  DWORD written = 0;
  if (process_->in == nullptr ||
      !WriteFile(process_->in, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
      written != line.size()) {
    return "<eof>";
  }
  return ReadLine();
}

void StoreChild::Kill() {
  if (process_->process == nullptr) return;
  TerminateProcess(process_->process, 9);
  WaitForSingleObject(process_->process, INFINITE);
  CloseHandle(process_->process);
  process_->process = nullptr;
}

}  // namespace vektest
