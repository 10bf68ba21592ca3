// The parameters of a request: the query string and form bodies split into
// decoded (name, value) pairs, and the "guid" signature check over the raw
// query. Bounded: at most kMaxParams parameters are accepted.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "request_log.h"

namespace member_service {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The most parameters a query or form may carry.
constexpr size_t kMaxParams = 64;

// Splits a raw query into decoded (name, value) pairs in order. Empty tokens
// are skipped; false with `problem` set for a token without "=" (or with an
// empty name), a repeated name, invalid UTF-8 or too many parameters. `pairs`
// keeps what was read before the failure.
bool ParseQuery(const std::string& query, QueryPairs* pairs, std::string* problem);

// Decodes an application/x-www-form-urlencoded body ("+" is a space there),
// with the rules of ParseQuery.
bool ParseForm(const std::string& body, QueryPairs* pairs, std::string* problem);

// Checks "guid": the signature over the query text before "&guid=", with only
// the cookie values ("qc=", "tc=") allowed after it. Sets `entry->signature`
// to "ok", "bad" or "missing"; on success `guid` holds the decoded guid.
bool CheckGuid(const std::string& query, const std::string& key, RequestLogEntry* entry,
               std::string* guid);

}  // namespace member_service
