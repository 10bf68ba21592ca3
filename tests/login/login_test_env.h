// Test support of the login tests: a per-process install folder with the
// stand-in login library and helper programs, the accounts file of the
// stand-in, the helper programs' launch log, windows that record what they
// receive, and PE images with a version resource.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "login/login_records.h"
#include "pe_image.h"
#include "tolvid/platform.h"

namespace logintest {

// The install folder of this test process (made by MakeInstallFolder).
std::string InstallFolder();

// The file name of a Windows module or program name on this system
// ("VekLogin.dll" is VekLogin.so on Linux).
std::string Native(const std::string& windows_name);

// Makes the install folder: VekLogin and the helper programs utils/VekUHelper,
// utils/DozEruzerAda linked (copied on Windows) from the stage folder, deployment settings with
// a [login] section, and the HKLM App Paths value naming it. Call before
// anything asks for the install folder.
void MakeInstallFolder();

// Puts `from` at `to` as a symbolic link (a copy on Windows).
void LinkInstallFile(const std::string& from, const std::string& to);

// Sets (nullptr: removes) a variable of this process's environment.
void SetVariable(const char* name, const char* value);

// Writes a file under the install folder (folders created).
void WriteInstallFile(const std::string& relative, const std::string& bytes);

// Replaces the stand-in login library's accounts file; each entry is
// "type\tauto\tdefault\tname\tcredential\tnickname".
void WriteAccounts(const std::vector<std::string>& lines);
std::string ReadAccounts();

// Every launch of a helper program so far: program name then arguments.
std::vector<std::vector<std::string>> HelperLaunches();
// Waits (bounded) until at least `count` launches are logged.
bool WaitForLaunches(size_t count);

// Pumps this thread's messages until `done` holds; false after `limit`.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// A window of a class that records every WM_COPYDATA it receives (on the
// thread that made it).
class RecordingWindow {
 public:
  struct Received {
    uintptr_t code = 0;
    VekHwnd sender = 0;
    std::string bytes;
  };
  explicit RecordingWindow(const std::u16string& class_name);
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;
  ~RecordingWindow();

  VekHwnd hwnd() const { return hwnd_; }
  const std::vector<Received>& received() const { return received_; }
  // The account notices received, in order.
  std::vector<tolvid::AccountNoticeRecord> Notices() const;
  // How many notices of a kind arrived.
  size_t CountKind(int32_t kind) const;
  void Clear() { received_.clear(); }

 private:
  static intptr_t Proc(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam, void* user);
  VekHwnd hwnd_ = 0;
  std::vector<Received> received_;
};

using vektest::PeImageWithVersion;

// A text of a record's array, up to its NUL.
std::string ArrayUtf8(const char16_t* array, size_t units);

}  // namespace logintest
