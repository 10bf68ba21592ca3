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

namespace member_service {

struct ServiceConfig {
  int threads = 256;                  // worker threads: at least the clients' connections
  size_t log_capacity = 100000;       // request log entries kept
  bool demand_cookie_params = false;  // answer 1101 to calls without qc/tc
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

  // Binds 127.0.0.1:`port` (0 picks a free port); the bound port, or -1.
  int Bind(int port);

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
