// The log of every request the service received: method, path, query,
// headers, form fields, the signature verdict, the answer and the time.
// Cookie values are never kept: the Cookie header and the "qc"/"tc" values
// are replaced by a verdict. Bounded in entries and in bytes: the oldest
// entries are dropped first.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace member_service {

struct RequestLogEntry {
  std::string http_method;
  std::string path;
  std::string query;                                         // raw query, cookie values redacted
  std::vector<std::pair<std::string, std::string>> params;   // decoded, in order
  std::vector<std::pair<std::string, std::string>> headers;  // Cookie redacted
  std::vector<std::pair<std::string, std::string>> form;
  std::string method;       // the "method" parameter, when there is one
  std::string cookie;       // "none", "user:<zid>" or "unknown"
  std::string signature;    // "none", "ok", "bad" or "missing"
  std::string fault;        // the injected fault, when there was one
  int status = 0;           // HTTP status sent (0 when the connection was dropped)
  int error = 0;            // errno answered
  bool json_reply = false;  // the reply was a JSON object (so `error` means something)
  int64_t time_ms = 0;      // wall clock at arrival, milliseconds since 1970
  int64_t elapsed_us = 0;   // from arrival to the reply, microseconds
};

// The most bytes of text the log keeps by default (form bodies reach 1 MiB).
constexpr size_t kRequestLogBytes = 32u << 20;

class CRequestLog {
 public:
  // Keeps at most `capacity` entries and about `byte_capacity` bytes of their
  // text; the newest entry is always kept.
  explicit CRequestLog(size_t capacity, size_t byte_capacity = kRequestLogBytes)
      : capacity_(capacity), byte_capacity_(byte_capacity) {}

  // Appends an entry; returns its sequence number (from 0).
  uint64_t Add(RequestLogEntry entry);

  // Entries with sequence numbers from `since`, as {"next": n, "entries": [...]}.
  Json::Value Read(uint64_t since) const;

  // Forgets every entry (sequence numbers keep counting).
  void Clear();

 private:
  const size_t capacity_;
  const size_t byte_capacity_;
  mutable std::mutex mutex_;
  std::deque<RequestLogEntry> entries_;
  size_t bytes_ = 0;    // text bytes of entries_, as EntryBytes counts them
  uint64_t first_ = 0;  // sequence number of entries_.front()
};

}  // namespace member_service
