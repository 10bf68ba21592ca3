// net_overhead: 2,000 sequential signed experience calls through the task
// framework (build, sign, hand to the network module, parse, outcome) against
// the same signed request sent 2,000 times with a bare libcurl handle, both
// to the local member service.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/user_info_data.h"
#include "member_service_runner.h"
#include "net/http_task_manager_ex.h"
#include "net/jx_task_mgr.h"
#include "net_test_env.h"
#include "platform/text.h"
#include "ratio.h"

namespace {

constexpr int kCalls = 2000;

struct Service {
  Service() {
    nettest::PrepareProcess();
    ok = runner.Start({"--user", nettest::MemberServiceUserArg()});
    if (!ok) return;
    nettest::UseDeploySettings(runner.deploy_config());
    ok = nettest::LoadNetwork();
    nettest::SignInUser(u"tolv");
  }
  vektest::MemberServiceRunner runner;
  bool ok = false;
};

Service& TheService() {
  static Service* service = new Service();
  return *service;
}

// One signed call through the library to its outcome; true on success.
bool SignedCall(tolvid::IJXTask* task) {
  nettest::OutcomeRecorder recorder;
  task->SetCallback(&recorder);
  task->SetContext(nullptr);
  if (task->Start(u"tolv", 0) != 0) return false;
  if (!recorder.WaitFor(1)) return false;
  return recorder.outcomes()[0].complete;
}

void BM_SignedCalls(benchmark::State& state) {
  if (!TheService().ok) return state.SkipWithError("member service not available");
  tolvid::IJXTask* task = tolvid::GetTaskMgr()->GetTask(u"tolv", tolvid::kTaskGetUserExp);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      if (!SignedCall(task)) {
        return state.SkipWithError("a signed call failed");
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

size_t Discard(char*, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(size * count, 0);
  return size * count;
}

// The URL of one signed call as the library sent it (from the service log).
std::string RecordedUrl() {
  std::string base = TheService().runner.base_url();
  nettest::Control(base, "log/clear");
  tolvid::IJXTask* task = tolvid::GetTaskMgr()->GetTask(u"tolv", tolvid::kTaskGetUserExp);
  if (!SignedCall(task)) return {};
  Json::Value log = nettest::Control(base, "log")["entries"];
  if (log.size() != 1) return {};
  return base + log[0]["path"].asString() + "?" + log[0]["query"].asString();
}

void BM_BareCurl(benchmark::State& state) {
  if (!TheService().ok) return state.SkipWithError("member service not available");
  std::string url = RecordedUrl();
  if (url.empty()) return state.SkipWithError("no recorded request");
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  std::string body;
  curl_slist* headers =
      curl_slist_append(nullptr, (std::string("Cookie: ") + nettest::kCookie).c_str());
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      body.clear();
      if (curl_easy_perform(curl.get()) != CURLE_OK) {
        curl_slist_free_all(headers);
        return state.SkipWithError("bare request failed");
      }
    }
  }
  curl_slist_free_all(headers);
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// The network module alone: the recorded request handed over and awaited,
// without building, signing or parsing. Shows how much of the ratio is the
// hand-over to the module's network thread rather than the task layer.
struct EventWaiter : netul::IHttpTaskCallback {
  int OnEvent(netul::IHttpRequest* request, const netul::HttpEvent*) override {
    request->Release();
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    changed.notify_all();
    return 0;
  }
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
};

void BM_ModuleOnly(benchmark::State& state) {
  if (!TheService().ok) return state.SkipWithError("member service not available");
  std::u16string url = platform::Utf8ToUtf16(RecordedUrl());
  std::u16string cookie = platform::Utf8ToUtf16(nettest::kCookie);
  if (url.empty()) return state.SkipWithError("no recorded request");
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      EventWaiter waiter;
      netul::IHttpRequest* request = tolvid::GetHttpTaskManager()->CreateRequest();
      if (request == nullptr) return state.SkipWithError("no request object");
      request->AddHeader(u"Cookie", cookie.c_str());
      request->SetCallback(&waiter);
      if (request->Send(0, url.c_str()) == 0) return state.SkipWithError("send refused");
      std::unique_lock<std::mutex> hold(waiter.lock);
      waiter.changed.wait(hold, [&] { return waiter.done; });
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(BM_ModuleOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_SignedCalls)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_BareCurl)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

const bool kRatios = [] {
  vekbench::AddRatio("net_overhead", "BM_SignedCalls", "BM_BareCurl", 1.2);
  // Informational: the task layer over the network module alone.
  vekbench::AddRatio("net_task_layer", "BM_SignedCalls", "BM_ModuleOnly", 1.2);
  return true;
}();

}  // namespace

// The three benchmarks' repetitions are interleaved, so a change of machine
// load during the run affects measurement and floor alike.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  return vekbench::Main(static_cast<int>(args.size()), args.data());
}
