// The service's standard output: the "listening on ..." line first, then,
// when asked for, one line per finished request:
//
//   2026-12-25T02:30:00.123Z GET /index.php method=Exp.getUserExp user=100000001 status=200 errno=0
//   took=0.412ms
//
// A line carries the HTTP method, the path, the member method, the user (the
// account the Cookie header named, else the "zid" sent), the HTTP status
// ("dropped" for a closed connection), the errno of a JSON reply, an injected
// fault, and the time from arrival to the reply. It never carries a query or
// form value other than the method and the account id, nor a header, so no
// key, cookie value or signature can appear in it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "request_log.h"

namespace member_service {

// The request line of `entry` (without the line end). Texts taken from the
// request are bounded and their bytes outside printable ASCII, and spaces,
// are written as %XX, so a line is always one line of bounded length.
std::string FormatRequestLine(const RequestLogEntry& entry);

class CRequestPrinter {
 public:
  // Writes to the descriptor `fd` (not owned); request lines only when
  // `print_requests` is set.
  CRequestPrinter(int fd, bool print_requests) : fd_(fd), print_requests_(print_requests) {}
  CRequestPrinter(const CRequestPrinter&) = delete;
  CRequestPrinter& operator=(const CRequestPrinter&) = delete;

  // Writes `line` and a line end, waiting until it is written, then the
  // request lines held back until now. Request lines printed before Begin are
  // held (up to kMaxHeld), so `line` is always the first line. False when the
  // line could not be written.
  bool Begin(const std::string& line);

  // Prints the line of a finished request. Never waits for the reader: when
  // the descriptor cannot take a line at once, the line is counted and a
  // later line says how many were left out. After a write error (the reader
  // went away) nothing more is written. Any thread may call it.
  void Print(const RequestLogEntry& entry);

  bool print_requests() const { return print_requests_; }

  // The most request lines held back before Begin.
  static constexpr size_t kMaxHeld = 1024;

 private:
  // Writes `text` if the descriptor takes it without waiting; false when it
  // did not. Called with mutex_ held.
  bool WriteNow(const std::string& text);

  const int fd_;
  const bool print_requests_;
  std::mutex mutex_;  // a leaf: nothing else is locked while it is held
  bool begun_ = false;
  bool broken_ = false;  // a write failed; nothing more is written
  std::vector<std::string> held_;
  uint64_t left_out_ = 0;  // request lines not printed since the last one printed
};

}  // namespace member_service
