// net_concurrency: 200 GET requests handed to VekNetUL at once, against the
// member service answering each after 50 ms of injected latency. The floor
// is the injected latency itself: with every request in flight at the same
// time the whole batch cannot finish sooner.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "event_recorder.h"
#include "member_service_runner.h"
#include "netul_module.h"
#include "ratio.h"

namespace {

constexpr int kRequests = 200;
constexpr int kLatencyMs = 50;

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The module, its network and the member service, set up once for the run.
struct Setup {
  std::unique_ptr<vektest::NetulModule> module;
  netul::IHttpNetwork* network = nullptr;
  vektest::MemberServiceRunner service;
  std::u16string url;
  std::string error;
  // Every recorder lives until HttpUninit, so no event can reach a freed one.
  std::vector<std::unique_ptr<vektest::EventRecorder>> recorders;

  vektest::EventRecorder& NewRecorder() {
    return *recorders.emplace_back(std::make_unique<vektest::EventRecorder>());
  }

  Setup() {
    module = std::make_unique<vektest::NetulModule>(std::string(VEK_STAGE_DIR) + "/VekNetUL.so");
    if (!module->ok()) {
      error = "cannot load VekNetUL.so: " + module->error();
      return;
    }
    network = module->http_init();
    if (network == nullptr) {
      error = "HttpInit failed";
      return;
    }
    // A worker per request in flight, whatever the machine's size: the
    // service must not be what limits the module's concurrency.
    if (!service.Start({"--threads", std::to_string(kRequests + 16)})) {
      error = "member service did not start";
      return;
    }
    url = Wide(service.base_url() + "/zucexp/tolv/2.0/ver.js");
    vektest::SeenEvent set =
        Get(Wide(service.base_url() + "/__control/latency?ms=" + std::to_string(kLatencyMs)));
    if (set.kind != netul::kHttpEventFinished || set.http_status != 200) {
      error = "latency control call failed";
      return;
    }
    // One untimed burst opens the connections, so the figure is for a warm
    // connection cache (the service's listen backlog makes a burst of new
    // connections wait for SYN retransmits).
    if (Burst() != 0) error = "warm-up burst failed";
  }

  // Sends kRequests GETs at once and waits for all; the number that failed.
  int Burst() {
    vektest::EventRecorder& recorder = NewRecorder();
    int failures = 0;
    for (int i = 0; i < kRequests; ++i) {
      netul::IHttpRequest* request = network->CreateRequest();
      request->SetCallback(&recorder);
      request->SetOption("ungzip", 0);
      request->SetOption("gzip", 0);
      request->SetOption("timeout", 15);
      if (request->Send(0, url.c_str()) == 0) {
        request->Release();
        ++failures;
      }
    }
    if (!recorder.WaitFor(kRequests - failures, std::chrono::seconds(30))) return kRequests;
    for (const vektest::SeenEvent& e : recorder.Events()) {
      if (e.kind != netul::kHttpEventFinished || e.http_status != 200) ++failures;
    }
    return failures;
  }
  ~Setup() {
    if (network != nullptr) module->http_uninit(network);
    service.Stop();
  }

  vektest::SeenEvent Get(const std::u16string& target) {
    vektest::EventRecorder& recorder = NewRecorder();
    netul::IHttpRequest* request = network->CreateRequest();
    request->SetCallback(&recorder);
    request->SetOption("timeout", 15);
    if (request->Send(0, target.c_str()) == 0) {
      request->Release();
      return {};
    }
    if (!recorder.WaitFor(1)) return {};
    return recorder.Events().at(0);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void BM_NetConcurrency(benchmark::State& state) {
  Setup& setup = TheSetup();
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  int failures = 0;
  for (auto _ : state) failures += setup.Burst();
  if (failures != 0) state.SkipWithError("some requests failed");
}

void BM_LatencyFloor(benchmark::State& state) {
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(kLatencyMs));
}

const bool kRatios = [] {
  const auto round = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
  };
  vekbench::AddRounds({{"BM_LatencyFloor", BM_LatencyFloor, round},
                       {"BM_NetConcurrency", BM_NetConcurrency, round}});
  vekbench::AddRatio("net_concurrency", "BM_NetConcurrency", "BM_LatencyFloor", 1.3);
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
