#include "login_test_env.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "test_env.h"

namespace logintest {
namespace fs = std::filesystem;

namespace {

std::string DataFolder() { return vektest::TempRoot() + "/data/Vektolv/tolvid"; }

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

void Put16(std::string* image, size_t at, uint16_t v) {
  (*image)[at] = static_cast<char>(v & 0xFF);
  (*image)[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string* image, size_t at, uint32_t v) {
  Put16(image, at, static_cast<uint16_t>(v & 0xFFFF));
  Put16(image, at + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace

std::string InstallFolder() { return vektest::TempRoot() + "/install"; }

void MakeInstallFolder() {
  const std::string root = InstallFolder();
  fs::create_directories(root + "/utils");
  fs::create_directories(root + "/Config");
  const std::string stage = vektest::StageDir();
  std::error_code ec;
  fs::create_symlink(stage + "/VekLogin.so", root + "/VekLogin.so", ec);
  for (const char* helper : {"VekUHelper", "DozEruzerAda"}) {
    fs::create_symlink(stage + "/utils/" + helper, root + "/utils/" + helper, ec);
  }
  WriteInstallFile("Config/tolvid_deploy.ini",
                   "[login]\nappkey=ab12cd34\nchannel_secret=s3cr3t000\n");
  platform::RegWriteString(platform::Hive::kLocalMachine, tolvid::kAppPathsKey,
                           tolvid::kAppPathsValue, platform::Utf8ToUtf16(root));
}

void WriteInstallFile(const std::string& relative, const std::string& bytes) {
  const fs::path path = fs::path(InstallFolder()) / relative;
  fs::create_directories(path.parent_path());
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
  return vektest::WaitUntil([count] { return HelperLaunches().size() >= count; },
                            std::chrono::milliseconds(10000));
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    VekPumpMessages(10);
  }
  return true;
}

RecordingWindow::RecordingWindow(const std::u16string& class_name) {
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
  if (data->data != nullptr) r.bytes.assign(static_cast<const char*>(data->data), data->size);
  static_cast<RecordingWindow*>(user)->received_.push_back(std::move(r));
  return 1;
}

std::vector<tolvid::AccountNoticeRecord> RecordingWindow::Notices() const {
  std::vector<tolvid::AccountNoticeRecord> notices;
  for (const Received& r : received_) {
    if (r.code != tolvid::kLoginAccountNotice ||
        r.bytes.size() != sizeof(tolvid::AccountNoticeRecord)) {
      continue;
    }
    tolvid::AccountNoticeRecord notice;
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

std::string PeImageWithVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  // One section, .rsrc, holding: root directory (RT_VERSION) -> name
  // directory -> language directory -> data entry -> VS_VERSIONINFO.
  constexpr size_t kPeHeader = 0x40, kCoff = kPeHeader + 4, kOptional = kCoff + 20;
  constexpr uint32_t kRsrcRva = 0x1000;
  constexpr size_t kRsrcRaw = 0x200, kNameDir = 24, kLangDir = 48, kDataEntry = 72,
                   kVersionInfo = 88, kRsrcSize = kVersionInfo + 92;
  std::string image(kRsrcRaw + 0x200, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  Put32(&image, 0x3C, kPeHeader);
  std::memcpy(&image[kPeHeader], "PE\0\0", 4);
  Put16(&image, kCoff, 0x14C);
  Put16(&image, kCoff + 2, 1);
  Put16(&image, kCoff + 16, 224);
  Put16(&image, kOptional, 0x10B);
  const size_t directories = kOptional + 96;
  Put32(&image, kOptional + 92, 16);
  Put32(&image, directories + 16, kRsrcRva);
  Put32(&image, directories + 20, kRsrcSize);
  const size_t section = kOptional + 224;
  std::memcpy(&image[section], ".rsrc", 5);
  Put32(&image, section + 8, kRsrcSize);
  Put32(&image, section + 12, kRsrcRva);
  Put32(&image, section + 16, 0x200);
  Put32(&image, section + 20, kRsrcRaw);
  const size_t r = kRsrcRaw;
  Put16(&image, r + 14, 1);
  Put32(&image, r + 16, 16);  // RT_VERSION
  Put32(&image, r + 20, 0x80000000u | kNameDir);
  Put16(&image, r + kNameDir + 14, 1);
  Put32(&image, r + kNameDir + 16, 1);
  Put32(&image, r + kNameDir + 20, 0x80000000u | kLangDir);
  Put16(&image, r + kLangDir + 14, 1);
  Put32(&image, r + kLangDir + 16, 0x409);
  Put32(&image, r + kLangDir + 20, kDataEntry);
  Put32(&image, r + kDataEntry, kRsrcRva + kVersionInfo);
  Put32(&image, r + kDataEntry + 4, 92);
  const size_t v = r + kVersionInfo;
  Put16(&image, v, 92);
  Put16(&image, v + 2, 52);
  const std::u16string key = u"VS_VERSION_INFO";
  for (size_t i = 0; i < key.size(); ++i) Put16(&image, v + 6 + 2 * i, key[i]);
  const uint32_t ms = (uint32_t{a} << 16) | b, ls = (uint32_t{c} << 16) | d;
  const uint32_t fixed[13] = {0xFEEF04BD, 0x10000, ms, ls, ms, ls, 0x3F, 0, 0x40004, 1, 0, 0, 0};
  for (int i = 0; i < 13; ++i) Put32(&image, v + 40 + 4 * i, fixed[i]);
  return image;
}

std::string ArrayUtf8(const char16_t* array, size_t units) {
  return platform::Utf16ToUtf8(std::u16string(array, platform::BoundedLength(array, units)));
}

}  // namespace logintest
