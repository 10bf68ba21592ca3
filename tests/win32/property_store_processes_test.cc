// The property store shared by real Windows processes: two copies of the
// store test's child program (tests/expdata/child_store.cc) load
// VekExpData.dll through its export and answer commands over pipes; what
// one writes the other reads, a batch stays invisible until its end, and a
// writer killed inside a batch leaves the store readable without its half.
// A process of the other word size keeps a store of its own (LMDB's files
// differ between the two) and never clobbers this one.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>

#include "test_env.h"

namespace {

// One child process driven line by line over its standard input and output.
class WinStoreChild {
 public:
  // Runs `program` (this build's child by default) loading VekExpData.dll
  // from `module_folder` (this build's stage folder by default); a program
  // of another build finds its own platform DLL there, ahead of the PATH.
  explicit WinStoreChild(const std::string& program = VEK_STORE_CHILD,
                         const std::string& module_folder = vektest::StageDir()) {
    std::wstring environment = EnvironmentWithPathFirst(Wide(module_folder));
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE child_in = nullptr;
    HANDLE child_out = nullptr;
    if (!CreatePipe(&child_in, &in_, &inherit, 0) || !CreatePipe(&out_, &child_out, &inherit, 0)) {
      return;
    }
    SetHandleInformation(in_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + Wide(program) + L"\" \"" + Wide(module_folder) + L"\"";
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       environment.data(), nullptr, &startup, &process_)) {
      CloseHandle(process_.hThread);
      reader_ = std::thread([this] { Read(); });
    } else {
      process_ = {};
    }
    CloseHandle(child_in);
    CloseHandle(child_out);
  }
  WinStoreChild(const WinStoreChild&) = delete;
  WinStoreChild& operator=(const WinStoreChild&) = delete;
  ~WinStoreChild() {
    Kill();
    CloseHandle(in_);
    if (reader_.joinable()) reader_.join();
    CloseHandle(out_);
  }

  // The next line the child writes; "<eof>" once its output closed,
  // "<timeout>" after 10 s.
  std::string ReadLine() {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ready = arrived_.wait_for(lock, std::chrono::seconds(10), [this] {
      return buffer_.find('\n') != std::string::npos || ended_;
    });
    const size_t newline = buffer_.find('\n');
    if (newline == std::string::npos) return ready ? "<eof>" : "<timeout>";
    std::string line = buffer_.substr(0, newline);
    buffer_.erase(0, newline + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    DWORD written = 0;
    if (!WriteFile(in_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
      return "<eof>";
    }
    return ReadLine();
  }

  // Ends the child at once and waits until it is gone.
  void Kill() {
    if (process_.hProcess == nullptr) return;
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hProcess);
    process_.hProcess = nullptr;
  }

 private:
  static std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
  }

  // This process's environment block with `folder` first in PATH.
  static std::wstring EnvironmentWithPathFirst(const std::wstring& folder) {
    std::wstring block;
    bool path_seen = false;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
      std::wstring variable(entry);
      if (_wcsnicmp(entry, L"PATH=", 5) == 0) {
        variable = L"PATH=" + folder + L";" + variable.substr(5);
        path_seen = true;
      }
      block += variable;
      block += L'\0';
    }
    FreeEnvironmentStringsW(strings);
    if (!path_seen) block += L"PATH=" + folder + L'\0';
    block += L'\0';
    return block;
  }

  void Read() {
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(out_, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      buffer_.append(chunk, got);
      arrived_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
  }

  HANDLE in_ = nullptr;   // the child's standard input, our end
  HANDLE out_ = nullptr;  // the child's standard output, our end
  PROCESS_INFORMATION process_{};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string buffer_;
  bool ended_ = false;
};

TEST(PropertyStoreProcesses, WritesOfOneProcessAreReadByAnother) {
  WinStoreChild writer;
  WinStoreChild reader;
  ASSERT_EQ(writer.ReadLine(), "loaded");
  ASSERT_EQ(reader.ReadLine(), "loaded");
  EXPECT_EQ(writer.Ask("set-int xp.score -5"), "ok");
  EXPECT_EQ(writer.Ask("set-text xp.name Zo\xc3\xab"), "ok");
  EXPECT_EQ(writer.Ask("set-id 1002 1234"), "ok");
  EXPECT_EQ(reader.Ask("get-int xp.score"), "-5");
  EXPECT_EQ(reader.Ask("get-text xp.name"), "Zo\xc3\xab");
  EXPECT_EQ(reader.Ask("get-id 1002"), "1234");
  EXPECT_EQ(reader.Ask("get-int xp.missing"), "absent");
}

TEST(PropertyStoreProcesses, BatchIsSeenWholeOrNotAtAllByAnotherProcess) {
  WinStoreChild reader;
  ASSERT_EQ(reader.ReadLine(), "loaded");
  {
    WinStoreChild writer;
    ASSERT_EQ(writer.ReadLine(), "loaded");
    ASSERT_EQ(writer.Ask("begin"), "ok");
    ASSERT_EQ(writer.Ask("set-int bt.a 1"), "ok");
    EXPECT_EQ(reader.Ask("get-int bt.a"), "absent");
    ASSERT_EQ(writer.Ask("set-int bt.b 2"), "ok");
    ASSERT_EQ(writer.Ask("end"), "ok");
    EXPECT_EQ(reader.Ask("get-int bt.a"), "1");
    EXPECT_EQ(reader.Ask("get-int bt.b"), "2");

    // Killed inside its next batch: nothing of that batch is ever seen.
    ASSERT_EQ(writer.Ask("begin"), "ok");
    ASSERT_EQ(writer.Ask("set-int bt.c 3"), "ok");
    writer.Kill();
  }
  EXPECT_EQ(reader.Ask("get-int bt.c"), "absent");
  EXPECT_EQ(reader.Ask("set-int bt.d 4"), "ok");
  WinStoreChild next;
  ASSERT_EQ(next.ReadLine(), "loaded");
  EXPECT_EQ(next.Ask("get-int bt.d"), "4");
  EXPECT_EQ(next.Ask("get-int bt.b"), "2");
}

// The child program and stage folder of the other Windows target's build,
// when that build exists beside this one (required when $VEK_TEST_OTHER_ARCH
// is "required", as the project's test command sets it).
TEST(PropertyStoreProcesses, OtherWordSizeKeepsItsOwnStore) {
  const std::string program = VEK_OTHER_BUILD "/testprogs/win32_store_child.exe";
  if (GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const char* mode = std::getenv("VEK_TEST_OTHER_ARCH");
    if (mode != nullptr && std::string(mode) == "required") {
      FAIL() << "no build of the other word size at " << VEK_OTHER_BUILD;
    }
    GTEST_SKIP() << "no build of the other word size at " << VEK_OTHER_BUILD;
  }
  WinStoreChild own;
  ASSERT_EQ(own.ReadLine(), "loaded");
  ASSERT_EQ(own.Ask("set-int ws.own 1"), "ok");
  {
    WinStoreChild other(program, "Z:" VEK_OTHER_BUILD "/stage");
    ASSERT_EQ(other.ReadLine(), "loaded");
    EXPECT_EQ(other.Ask("get-int ws.own"), "absent");
    EXPECT_EQ(other.Ask("set-int ws.other 2"), "ok");
    EXPECT_EQ(other.Ask("get-int ws.other"), "2");
  }
  EXPECT_EQ(own.Ask("get-int ws.own"), "1");
  EXPECT_EQ(own.Ask("get-int ws.other"), "absent");
  WinStoreChild again;
  ASSERT_EQ(again.ReadLine(), "loaded");
  EXPECT_EQ(again.Ask("get-int ws.own"), "1");
}

}  // namespace
