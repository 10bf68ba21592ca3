/*
 * Keeps a bounded queue of request entries and hands them out as JSON. Add appends at the back and
 * evicts from the front; Read and Clear work on the same queue under the same mutex. A sequence
 * number is not stored in the entry: it is first_ plus the entry's index, so whatever leaves the
 * front must raise first_ by as much. A reader can poll by passing the "next" of one Read as the
 * "since" of the following one.
 */
#include "request_log.h"

#include <algorithm>

namespace member_service {
namespace {

Json::Value Pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  Json::Value out(Json::arrayValue);
  for (const auto& [name, value] : pairs) {
    Json::Value pair(Json::arrayValue);
    pair.append(name);
    pair.append(value);
    out.append(pair);
  }
  return out;
}

// A pair ("zid", "100") counts 3 + 3 + 16 = 22 bytes.
size_t PairBytes(const std::vector<std::pair<std::string, std::string>>& pairs) {
  size_t bytes = 0;
  for (const auto& [name, value] : pairs) bytes += name.size() + value.size() + 16;
  return bytes;
}

// The text an entry holds, plus a fixed amount for its members.
size_t EntryBytes(const RequestLogEntry& e) {
  return 256 + e.http_method.size() + e.path.size() + e.query.size() + PairBytes(e.params) +
         PairBytes(e.headers) + PairBytes(e.form) + e.method.size() + e.cookie.size() +
         e.signature.size() + e.fault.size();
}

}  // namespace

uint64_t CRequestLog::Add(RequestLogEntry entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_ += EntryBytes(entry);
  entries_.push_back(std::move(entry));
  // The byte limit gives way when one entry is left. With capacity 2 and entries 5 and 6 held, a
  // third entry pushes out 5, first_ becomes 6 and the result is 6 + 2 - 1 = 7.
  while (entries_.size() > capacity_ || (bytes_ > byte_capacity_ && entries_.size() > 1)) {
    bytes_ -= EntryBytes(entries_.front());
    entries_.pop_front();
    ++first_;
  }
  return first_ + entries_.size() - 1;
}

Json::Value CRequestLog::Read(uint64_t since) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value out(Json::objectValue);
  Json::Value& list = out["entries"] = Json::Value(Json::arrayValue);
  // Entries already evicted are skipped without notice; a `since` past the end gives an empty
  // list.
  for (uint64_t seq = std::max(since, first_); seq < first_ + entries_.size(); ++seq) {
    const RequestLogEntry& e = entries_[seq - first_];
    Json::Value item(Json::objectValue);
    item["seq"] = static_cast<Json::UInt64>(seq);
    item["http_method"] = e.http_method;
    item["path"] = e.path;
    item["query"] = e.query;
    item["params"] = Pairs(e.params);
    item["headers"] = Pairs(e.headers);
    item["form"] = Pairs(e.form);
    item["method"] = e.method;
    item["cookie"] = e.cookie;
    item["signature"] = e.signature;
    item["fault"] = e.fault;
    item["status"] = e.status;
    item["errno"] = e.error;
    item["time_ms"] = static_cast<Json::Int64>(e.time_ms);
    item["elapsed_us"] = static_cast<Json::Int64>(e.elapsed_us);
    list.append(item);
  }
  out["next"] = static_cast<Json::UInt64>(first_ + entries_.size());
  return out;
}

void CRequestLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Done before clear(), which would lose the count.
  first_ += entries_.size();
  entries_.clear();
  bytes_ = 0;
}

}  // namespace member_service
