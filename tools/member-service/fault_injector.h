// Faults and delays that tests and benchmarks ask for through the control API:
// a fixed latency for every request or for one method or path, and failures
// of the next N requests of a method or path, or of the first request of
// each of N distinct calls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace member_service {

// How an injected failure shows itself to the client.
enum class FaultKind {
  kNone,
  kClose,      // the connection is closed without a reply
  kCut,        // the reply's head and part of its body arrive, then a reset
  kHttp500,    // HTTP 500 with an HTML body
  kErrno,      // a JSON reply with a chosen errno
  kNonJson,    // HTTP 200 with a body that is not JSON
  kJsonArray,  // HTTP 200 with a JSON array
  kNoGuid,     // the normal reply without "guid"
  kWrongGuid,  // the normal reply with a different "guid"
};

// Parses a kind name ("close", "cut", "http500", "errno", "nonjson",
// "array", "noguid", "wrongguid"); kNone for any other text.
FaultKind ParseFaultKind(const std::string& name);

// The fault chosen for one request.
struct FaultDecision {
  FaultKind kind = FaultKind::kNone;
  int code = 0;  // the errno of kErrno
};

class CFaultInjector {
 public:
  // Adds `ms` of latency to requests matching `method` or `path` (both empty:
  // every request). A later rule for the same target replaces the earlier
  // one; 0 removes it. False (nothing changed) when kMaxRules latency rules
  // are held already.
  bool SetLatency(const std::string& method, const std::string& path, int ms);

  // Fails the next `count` requests matching `method` or `path` (both empty:
  // any request) with `kind`. With `each`, only the first request of each
  // distinct call fails, for `count` calls: a call is its method, or its
  // path when it names none, so a second attempt of a call (another path
  // for a member call, the same one for a file) is served. False (nothing
  // added) when kMaxRules fault rules are pending already.
  bool AddFault(const std::string& method, const std::string& path, FaultKind kind, int code,
                int count, bool each = false);

  // The most latency rules, and the most fault rules, held at once.
  static constexpr size_t kMaxRules = 1024;

  // The latency for a request, in milliseconds (the largest matching rule).
  int LatencyFor(const std::string& method, const std::string& path) const;

  // Consumes one use of the first matching fault rule.
  FaultDecision Take(const std::string& method, const std::string& path);

  // Removes every rule.
  void Clear();

  // Sleeps `ms` unless Interrupt() is called; returns false when interrupted.
  bool Sleep(int ms);

  // Ends every current and future Sleep at once (used on shutdown).
  void Interrupt();

 private:
  struct Target {
    std::string method;
    std::string path;  // exact, or a prefix when it ends with "*"
    bool Matches(const std::string& m, const std::string& p) const;
  };
  struct LatencyRule {
    Target target;
    int ms = 0;
  };
  struct FaultRule {
    Target target;
    FaultKind kind = FaultKind::kNone;
    int code = 0;
    int remaining = 0;
    bool each = false;
    std::set<std::string> failed_calls;  // of an `each` rule
  };

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;
  std::vector<LatencyRule> latency_;
  std::vector<FaultRule> faults_;
};

}  // namespace member_service
