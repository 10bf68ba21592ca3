// The local member service: every remote endpoint of the system on one
// loopback port. Member-service methods, the score service, the passport hub
// and the static catalogue, each checked as strictly as a real deployment
// checks it (signature, appkey, Cookie header, parameters), plus a control API
// under "/__control/" for tests and benchmarks.
#pragma once

#include <httplib.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "deploy_settings.h"
#include "fault_injector.h"
#include "member_state.h"
#include "request_log.h"
#include "request_printer.h"

namespace member_service {

// Worker threads sized to the machine: a keep-alive connection holds a worker
// for as long as it stays open, so the pool is sized for connections (16 per
// core), at least 32 so that a small machine still serves a test's burst of
// clients, at most 512 to bound the threads' memory.
int DefaultWorkerThreads();

struct ServiceConfig {
  int threads = DefaultWorkerThreads();  // worker threads
  int io_timeout_ms = 5000;              // longest wait for a read or a write on a connection
  size_t max_body_bytes = 1 << 20;       // larger request bodies are refused with 413
  size_t log_capacity = 100000;          // request log entries kept
  bool demand_cookie_params = false;     // answer 1101 to calls without qc/tc
  // Where each finished request is printed as one line; not owned, must
  // outlive the service. Null prints nothing.
  CRequestPrinter* request_printer = nullptr;
};

class CMemberService {
 public:
  // Nothing is owned but the server; `settings`, `catalogue` and `state` must
  // outlive the service.
  CMemberService(const CDeploySettings* settings, const CCatalogue* catalogue, CMemberState* state,
                 const ServiceConfig& config);
  ~CMemberService();
  CMemberService(const CMemberService&) = delete;
  CMemberService& operator=(const CMemberService&) = delete;

  // Binds 127.0.0.1:`port` (0 picks a free port) without sharing it with
  // another listener; the bound port, or -1 with `error` set (the port in use
  // among the reasons).
  int Bind(int port, std::string* error);

  // Starts serving on a thread of its own and waits until the server runs;
  // false when it did not start.
  bool Start();

  // Stops serving: ends injected sleeps, stops the server, joins the thread.
  void Stop();

 private:
  struct Exchange;  // one request in progress

  void Handle(const httplib::Request& req, httplib::Response& res);
  void HandleControl(const httplib::Request& req, httplib::Response& res);
  void ServeMember(Exchange& ex);
  void ServeScore(Exchange& ex);
  void ServePassport(Exchange& ex);
  void ServeStatic(Exchange& ex);
  bool CheckCookie(Exchange& ex, const std::string& zid);
  // Records the finished request: its time taken, the printed line, the log.
  void Finish(Exchange& ex);

  const CDeploySettings* settings_;
  const CCatalogue* catalogue_;
  CMemberState* state_;
  const ServiceConfig config_;
  std::atomic<bool> demand_cookie_params_;
  std::atomic<int> in_flight_{0};  // requests being handled, control calls aside
  CFaultInjector faults_;
  CRequestLog log_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  // The listening socket, seen while the server binds it.
  int listen_fd_ = -1;
};

}  // namespace member_service
