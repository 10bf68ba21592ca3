#include "core_test_util.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>

#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "test_env.h"

extern char** environ;

namespace coretest {

void UseStageAsInstallFolder() {
  platform::RegWriteString(platform::Hive::kLocalMachine, tolvid::kAppPathsKey,
                           tolvid::kAppPathsValue, platform::Utf8ToUtf16(vektest::StageDir()));
}

std::unique_ptr<ChildClient> ChildClient::Start(const std::vector<std::string>& args) {
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0) return nullptr;
  if (pipe(from_child) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return nullptr;
  }
  const std::string program = std::string(VEK_TESTPROGS_DIR) + "/core_child_client";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  std::unique_ptr<ChildClient> child(new ChildClient);
  child->in_fd_ = to_child[1];
  child->out_fd_ = from_child[0];
  if (rc != 0) return nullptr;
  child->pid_ = pid;
  std::optional<std::string> ready = child->NextLine(10000);
  if (!ready || ready->rfind("ready", 0) != 0) return nullptr;
  std::istringstream words(ready->substr(5));
  VekHwnd hwnd = 0;
  while (words >> hwnd) child->windows_.push_back(hwnd);
  return child;
}

std::unique_ptr<ChildClient> ChildClient::Window(const std::string& class_name,
                                                 const std::string& title,
                                                 const std::vector<std::string>& options) {
  std::vector<std::string> args = options;
  args.push_back(class_name);
  args.push_back(title);
  return Start(args);
}

ChildClient::~ChildClient() {
  Kill();
  if (in_fd_ >= 0) close(in_fd_);
  if (out_fd_ >= 0) close(out_fd_);
}

void ChildClient::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void ChildClient::Command(const std::string& line) {
  const std::string text = line + "\n";
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(in_fd_, text.data() + written, text.size() - written);
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

std::optional<std::string> ChildClient::NextLine(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return std::nullopt;
    // Serve this thread's windows (requests of the child) while waiting.
    const int message_fd = VekMessageFd();
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {message_fd, POLLIN, 0}};
    const int ready = poll(fds, message_fd >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready < 0) continue;
    if (message_fd >= 0 && fds[1].revents != 0) VekPumpMessages(0);
    if (fds[0].revents != 0) {
      char chunk[4096];
      const ssize_t n = read(out_fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
}

std::vector<std::string> ChildClient::Send(VekHwnd target, uint64_t code,
                                           const std::string& record_hex, bool from_self) {
  Command("send " + std::to_string(target) + " " + (from_self ? "1 " : "0 ") +
          std::to_string(code) + " " + (record_hex.empty() ? "-" : record_hex));
  std::vector<std::string> lines;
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
    if (words >> verb >> hwnd >> got_code && verb == "got" && got_code == code) {
      out.push_back(line);
    }
  }
  return out;
}

}  // namespace coretest
