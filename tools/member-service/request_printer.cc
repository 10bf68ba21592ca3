#include "request_printer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace member_service {
namespace {

// The most characters a field of a line takes, so a line stays well below
// the size a pipe takes in one write.
constexpr size_t kMaxFieldChars = 200;

// `text` as one bounded word: printable ASCII as is, every other byte and
// "%" and space as %XX; "-" for an empty text.
std::string Word(const std::string& text) {
  if (text.empty()) return "-";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t i = 0;
  for (; i < text.size() && out.size() < kMaxFieldChars; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c > 0x20 && c < 0x7f && c != '%') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (i < text.size()) out += "...";
  return out;
}

// The account of the request: the one its Cookie header named, else the
// "zid" it sent (query or form); empty when neither.
std::string UserOf(const RequestLogEntry& entry) {
  if (entry.cookie.rfind("user:", 0) == 0) return entry.cookie.substr(5);
  for (const auto* pairs : {&entry.params, &entry.form}) {
    for (const auto& [name, value] : *pairs) {
      if (name == "zid") return value;
    }
  }
  return std::string();
}

std::string ArrivalTime(int64_t time_ms) {
  const time_t seconds = static_cast<time_t>(time_ms / 1000);
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(time_ms % 1000));
  return text;
}

}  // namespace

std::string FormatRequestLine(const RequestLogEntry& entry) {
  std::string line = ArrivalTime(entry.time_ms);
  line += ' ' + Word(entry.http_method) + ' ' + Word(entry.path);
  if (!entry.method.empty()) line += " method=" + Word(entry.method);
  line += " user=" + Word(UserOf(entry));
  line += entry.status == 0 ? std::string(" status=dropped")
                            : " status=" + std::to_string(entry.status);
  if (entry.json_reply) line += " errno=" + std::to_string(entry.error);
  if (!entry.fault.empty()) line += " fault=" + Word(entry.fault);
  char took[48];
  std::snprintf(took, sizeof took, " took=%lld.%03lldms",
                static_cast<long long>(entry.elapsed_us / 1000),
                static_cast<long long>(entry.elapsed_us % 1000));
  return line + took;
}

namespace {

// Writes every byte, retrying short and interrupted writes; false on an error.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool CRequestPrinter::Begin(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!WriteAll(fd_, line + '\n')) broken_ = true;
  begun_ = true;
  for (const std::string& held : held_) {
    if (!WriteNow(held)) ++left_out_;
  }
  held_.clear();
  return !broken_;
}

void CRequestPrinter::Print(const RequestLogEntry& entry) {
  if (!print_requests_) return;
  std::string text = FormatRequestLine(entry) + '\n';
  std::lock_guard<std::mutex> lock(mutex_);
  if (!begun_) {
    if (held_.size() < kMaxHeld) {
      held_.push_back(std::move(text));
    } else {
      ++left_out_;
    }
    return;
  }
  if (left_out_ > 0) {
    text = "(" + std::to_string(left_out_) +
           " request lines left out: the output was not read fast enough)\n" + text;
  }
  if (WriteNow(text)) {
    left_out_ = 0;
  } else {
    ++left_out_;
  }
}

bool CRequestPrinter::WriteNow(const std::string& text) {
  if (broken_) return false;
  // A pipe that shows room takes a write of up to a page at once; a line is
  // far shorter, so the write below does not wait.
  pollfd p{fd_, POLLOUT, 0};
  if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) {
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) broken_ = true;
    return false;
  }
  if (!WriteAll(fd_, text)) broken_ = true;
  return !broken_;
}

}  // namespace member_service
