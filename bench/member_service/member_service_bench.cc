// member_service_throughput: requests per second of a signed Exp.getUserExp
// under 16 concurrent keep-alive clients, against the same clients fetching a
// static catalogue file from the same server in the same run, given as the
// cost ratio (static rate over signed rate). Signing, the checks and the
// state must not dominate the service's cost.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <mutex>
#include <string>

#include "member_service_runner.h"
#include "ratio.h"
#include "service_client.h"

namespace {

constexpr int kClients = 16;
const char kZid[] = "100000001";
const char kCookie[] = "Q=demo-q-100000001; T=demo-t-100000001";

struct Service {
  vektest::MemberServiceRunner runner;
  std::string signed_url;
  std::string static_url;
  bool ok = false;
};

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// True when the signed call is answered as a success with its guid echoed,
// so that the benchmark measures accepted calls, not refusals.
bool SignedCallSucceeds(const std::string& url, const std::string& guid) {
  const mstest::HttpReply reply = mstest::Get(url, kCookie);
  return reply.is_json && reply.json.isObject() && reply.json["errno"] == 0 &&
         reply.json["guid"] == guid;
}

Service& TheService() {
  static Service service;
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (!service.runner.Start({"--tasks", "200", "--privileges", "200", "--messages", "300"})) {
      return;
    }
    const std::string key = mstest::IniValue(service.runner.deploy_config(), "keys.tolv", "exp");
    const std::string query = std::string("method=Exp.getUserExp&zid=") + kZid +
                              "&app=tolv&appkey=tolv_exp_client&rand=1&ver=1.0.0.1&mid=bench";
    const std::string guid = mstest::Sign(query, key);
    service.signed_url = service.runner.base_url() + "/index.php?" + query + "&guid=" + guid;
    service.static_url = service.runner.base_url() + "/zucexp/tolv/2.0/ver.js";
    service.ok = SignedCallSucceeds(service.signed_url, guid);
  });
  return service;
}

// Each benchmark thread is one keep-alive client.
void RunClient(benchmark::State& state, bool signed_call) {
  Service& service = TheService();
  if (!service.ok) {
    state.SkipWithError("member service did not start or refused the signed call");
    return;
  }
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL,
                   signed_call ? service.signed_url.c_str() : service.static_url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  if (signed_call) curl_easy_setopt(curl, CURLOPT_COOKIE, kCookie);
  long failures = 0;
  for (auto _ : state) {
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK ||
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
      ++failures;
    }
  }
  curl_easy_cleanup(curl);
  if (failures != 0) state.SkipWithError("requests failed");
  state.SetItemsProcessed(state.iterations());
}

void BM_SignedGetUserExp(benchmark::State& state) { RunClient(state, true); }
void BM_StaticFile(benchmark::State& state) { RunClient(state, false); }

const bool kRatio = [] {
  const auto round = [](benchmark::internal::Benchmark* b) {
    b->Threads(kClients)->UseRealTime()->MinTime(0.3);
  };
  vekbench::AddRounds({{"BM_StaticFile", BM_StaticFile, round},
                       {"BM_SignedGetUserExp", BM_SignedGetUserExp, round}});
  // The cost of a signed call over the cost of a static fetch, each taken
  // from the requests per second of all clients: at most 2, that is the
  // signed calls keep at least half the static rate.
  vekbench::AddRatio("member_service_throughput", "BM_SignedGetUserExp", "BM_StaticFile", 2.0,
                     vekbench::Metric::kItemsPerSecond);
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
