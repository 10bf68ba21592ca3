/*
 * Runs client programs as child processes and talks to them in lines of text over pipes; the
 * system-specific Spawn, ReadMore, Command and Kill do the process work. ReadMore appends raw
 * output to buffer_, NextLine cuts it into lines, and Send and Drain each write one command and
 * collect lines until its answer. Answers are matched by order alone, so a command's answer must
 * be read before the next command is issued.
 */
#include "core_test_util.h"

#include <chrono>
#include <cstring>
#include <sstream>

#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "test_env.h"

namespace coretest {

void UseStageAsInstallFolder() {
  platform::RegWriteString(platform::Hive::kLocalMachine, tolvid::kAppPathsKey,
                           tolvid::kAppPathsValue, platform::Utf8ToUtf16(vektest::StageDir()));
}

std::unique_ptr<ChildClient> ChildClient::Start(const std::vector<std::string>& args,
                                                const std::string& program) {
  std::unique_ptr<ChildClient> child(new ChildClient);
  if (!child->Spawn(program.empty() ? VEK_CORE_CHILD_CLIENT : program, args)) return nullptr;
  std::optional<std::string> ready = child->NextLine(10000);
  // Returning here destroys child, whose destructor kills a process that started but did not
  // report properly.
  if (!ready || ready->rfind("ready", 0) != 0) return nullptr;
  // Skips the five letters of "ready": "ready 12 34" leaves " 12 34", which puts 12 and 34 into
  // windows_.
  std::istringstream words(ready->substr(5));
  VekHwnd hwnd = 0;
  while (words >> hwnd) child->windows_.push_back(hwnd);
  return child;
}

std::unique_ptr<ChildClient> ChildClient::Launch(const std::string& program,
                                                 const std::vector<std::string>& args) {
  std::unique_ptr<ChildClient> child(new ChildClient);
  if (!child->Spawn(program, args)) return nullptr;
  return child;
}

std::unique_ptr<ChildClient> ChildClient::Window(const std::string& class_name,
                                                 const std::string& title,
                                                 const std::vector<std::string>& options,
                                                 const std::string& program) {
  std::vector<std::string> args = options;
  args.push_back(class_name);
  args.push_back(title);
  return Start(args, program);
}

ChildClient::~ChildClient() { Kill(); }

std::optional<std::string> ChildClient::NextLine(int timeout_ms) {
  // The deadline is fixed once, so ReadMore calls that return early for messages or half a line do
  // not extend it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // A complete buffered line is returned even when the time is up; half a line stays in buffer_
    // for the next call.
    const size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      // A child whose standard output is in text mode ends its lines "\r\n".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return std::nullopt;
    if (!ReadMore(static_cast<int>(left))) return std::nullopt;
  }
}

std::vector<std::string> ChildClient::Send(VekHwnd target, uint64_t code,
                                           const std::string& record_hex, bool from_self) {
  // "-" keeps the record field present when it is empty: target 12, code 813 gives "send 12 0 813
  // -".
  Command("send " + std::to_string(target) + " " + (from_self ? "1 " : "0 ") +
          std::to_string(code) + " " + (record_hex.empty() ? "-" : record_hex));
  std::vector<std::string> lines;
  // A timeout also ends the loop, so callers must check that the last line is "sent".
  while (std::optional<std::string> line = NextLine()) {
    lines.push_back(*line);
    if (line->rfind("sent", 0) == 0) break;
  }
  return lines;
}

std::vector<std::string> ChildClient::Drain() {
  // A post to one of its own windows is answered only after every message
  // that reached the child before it.
  Command("post " + std::to_string(window()) + " 1");
  std::vector<std::string> lines;
  while (std::optional<std::string> line = NextLine()) {
    if (line->rfind("posted", 0) == 0) break;
    lines.push_back(*line);
  }
  return lines;
}

std::string Hex(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    // High half first: byte 208 gives 13 and 0, so "d0".
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

std::vector<std::string> GotLines(const std::vector<std::string>& lines, uint32_t code) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string verb;
    unsigned hwnd = 0;
    unsigned long got_code = 0;
    // The handle is read only to reach the code behind it; lines of another shape fail to parse
    // and are dropped.
    if (words >> verb >> hwnd >> got_code && verb == "got" && got_code == code) {
      out.push_back(line);
    }
  }
  return out;
}

}  // namespace coretest
