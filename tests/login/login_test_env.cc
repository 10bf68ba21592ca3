/*
 * Builds the on-disk surroundings of a login test and reads back what the code under test did with
 * them. MakeInstallFolder fills the install folder and points the registry at it, and
 * WriteAccounts sets up the accounts file. Results come back as files, through ReadAccounts and
 * HelperLaunches, or as window messages, which RecordingWindow collects while PumpUntil runs the
 * message loop.
 */
#include "login_test_env.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "test_env.h"

namespace logintest {
namespace fs = std::filesystem;

namespace {

// The stand-in library's and helpers' files in the user's data folder.
std::string DataFolder() {
  return platform::Utf16ToUtf8(platform::RoamingAppDataFolder()) + "/Vektolv/tolvid";
}

// Undoes backslash escapes in one log field: \t, \n and \r become control characters and any other
// escaped character stands for itself, so two backslashes give one. A lone backslash at the end of
// the text is kept.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

}  // namespace

std::string Native(const std::string& windows_name) {
  return platform::Utf16ToUtf8(platform::ModuleFileName(platform::Utf8ToUtf16(windows_name)));
}

std::string InstallFolder() { return vektest::TempRoot() + "/install"; }

void MakeInstallFolder() {
  const std::string root = InstallFolder();
  fs::create_directories(root + "/utils");
  fs::create_directories(root + "/Config");
  const std::string stage = vektest::StageDir();
  LinkInstallFile(stage + "/" + Native("VekLogin.dll"), root + "/" + Native("VekLogin.dll"));
  for (const char* helper : {"utils/VekUHelper.exe", "utils/DozEruzerAda.exe"}) {
    LinkInstallFile(stage + "/" + Native(helper), root + "/" + Native(helper));
  }
  WriteInstallFile("Config/tolvid_deploy.ini",
                   "[login]\nappkey=ab12cd34\nchannel_secret=s3cr3t000\n");
  platform::RegWriteString(platform::Hive::kLocalMachine, tolvid::kAppPathsKey,
                           tolvid::kAppPathsValue, platform::Utf8ToUtf16(root));
}

void WriteInstallFile(const std::string& relative, const std::string& bytes) {
  const fs::path path = fs::path(InstallFolder()) / relative;
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed before this function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void WriteAccounts(const std::vector<std::string>& lines) {
  fs::create_directories(DataFolder());
  std::ofstream out(DataFolder() + "/VekLoginAccounts.txt", std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\n";
}

std::string ReadAccounts() {
  std::ifstream in(DataFolder() + "/VekLoginAccounts.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::vector<std::string>> HelperLaunches() {
  std::vector<std::vector<std::string>> launches;
  std::ifstream in(DataFolder() + "/helper_launches.log", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Fields are split at raw tabs before unescaping, so a tab inside an argument, logged as a
    // backslash and a t, does not divide it. An empty line still yields one empty field.
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
      fields.push_back(Unescape(line.substr(start, tab - start)));
      start = tab + 1;
    }
    fields.push_back(Unescape(line.substr(start)));
    launches.push_back(std::move(fields));
  }
  return launches;
}

bool WaitForLaunches(size_t count) {
  // Reads the whole log again at each check. More launches than asked for also satisfy the wait.
  return vektest::WaitUntil([count] { return HelperLaunches().size() >= count; },
                            std::chrono::milliseconds(10000));
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so one that already holds succeeds even with a zero
  // limit, and one met by the last pump still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    VekPumpMessages(10);
  }
  return true;
}

RecordingWindow::RecordingWindow(const std::u16string& class_name) {
  // The window keeps this object's address as its user pointer, and Proc casts it back, so the
  // object must not move while the window exists.
  hwnd_ = VekCreateWindow(class_name.c_str(), u"", &RecordingWindow::Proc, this);
}

RecordingWindow::~RecordingWindow() {
  if (hwnd_ != 0) VekDestroyWindow(hwnd_);
}

intptr_t RecordingWindow::Proc(VekHwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam,
                               void* user) {
  if (msg != VEK_WM_COPYDATA || lparam == 0) return 0;
  const auto* data = reinterpret_cast<const VekCopyData*>(lparam);
  Received r;
  r.code = data->code;
  r.sender = static_cast<VekHwnd>(wparam);
  // The bytes are copied because the sender's buffer is only valid while the message is being
  // handled.
  if (data->data != nullptr) r.bytes.assign(static_cast<const char*>(data->data), data->size);
  static_cast<RecordingWindow*>(user)->received_.push_back(std::move(r));
  return 1;
}

std::vector<tolvid::AccountNoticeRecord> RecordingWindow::Notices() const {
  std::vector<tolvid::AccountNoticeRecord> notices;
  for (const Received& r : received_) {
    // The exact size is required because the copy below fills a whole record; other messages stay
    // visible through received().
    if (r.code != tolvid::kLoginAccountNotice ||
        r.bytes.size() != sizeof(tolvid::AccountNoticeRecord)) {
      continue;
    }
    tolvid::AccountNoticeRecord notice;
    // Copied rather than cast, since a string's bytes need not be aligned for the record.
    std::memcpy(&notice, r.bytes.data(), sizeof notice);
    notices.push_back(notice);
  }
  return notices;
}

size_t RecordingWindow::CountKind(int32_t kind) const {
  size_t n = 0;
  for (const auto& notice : Notices()) n += notice.kind == kind ? 1 : 0;
  return n;
}

std::string ArrayUtf8(const char16_t* array, size_t units) {
  // The length is capped at the array's size, because a text that fills the array leaves no room
  // for a NUL.
  return platform::Utf16ToUtf8(std::u16string(array, platform::BoundedLength(array, units)));
}

}  // namespace logintest
