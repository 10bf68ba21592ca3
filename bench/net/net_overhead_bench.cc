// net_overhead: 2,000 sequential signed experience calls through the task
// framework (build, sign, hand to the network module, parse, outcome) against
// the same signed request sent 2,000 times with a bare libcurl handle, both
// to the local member service.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
// Enough repetitions that the medians hold still on a shared machine.
constexpr int kRepetitions = 9;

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

// How the benchmark waits for an outcome delivered on the network thread,
// the same for the task layer and for the module alone: the network thread
// bumps a count and wakes the benchmark thread, which waits for the count it
// expects. One waiter lives for the whole run, so the wake-up is sent after
// the lock is dropped (the woken thread does not have to wait for it) and no
// outcome can reach a waiter that is gone.
class OutcomeWaiter {
 public:
  // Network thread: one outcome arrived; `ok` whether it was a success.
  void Arrived(bool ok) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++arrived_;
      if (!ok) ++failed_;
    }
    changed_.notify_one();
  }
  // The count to wait for after one more request is handed over.
  uint64_t Expect() {
    std::lock_guard<std::mutex> hold(lock_);
    return arrived_ + 1;
  }
  // Waits (at most 20 s) until `count` outcomes arrived; true when they did
  // and none of them failed.
  bool WaitFor(uint64_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    bool arrived =
        changed_.wait_for(hold, std::chrono::seconds(20), [&] { return arrived_ >= count; });
    return arrived && failed_ == 0;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t arrived_ = 0;
  uint64_t failed_ = 0;
};

// A task's outcome, handed to the waiter.
struct TaskOutcome : tolvid::IJXTaskCallback {
  explicit TaskOutcome(OutcomeWaiter* waiter) : waiter(waiter) {}
  int32_t OnTaskComplete(int32_t, uint32_t) override {
    waiter->Arrived(true);
    return 0;
  }
  int32_t OnTaskError(int32_t, int32_t, int32_t) override {
    waiter->Arrived(false);
    return 0;
  }
  OutcomeWaiter* waiter;
};

OutcomeWaiter& TheWaiter() {
  static OutcomeWaiter* waiter = new OutcomeWaiter();
  return *waiter;
}

// One signed call through the library to its outcome; true on success.
bool SignedCall(tolvid::IJXTask* task) {
  static TaskOutcome* outcome = new TaskOutcome(&TheWaiter());
  task->SetCallback(outcome);
  task->SetContext(nullptr);
  uint64_t expected = TheWaiter().Expect();
  if (task->Start(u"tolv", 0) != 0) return false;
  return TheWaiter().WaitFor(expected);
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

// Calls chained the way the library's flows chain their steps: each outcome,
// on the network thread, starts the next call, and the benchmark thread waits
// once for the whole chain.
struct ChainedOutcome : tolvid::IJXTaskCallback {
  int32_t OnTaskComplete(int32_t, uint32_t) override {
    if (--remaining > 0 && task->Start(u"tolv", 0) == 0) return 0;
    waiter->Arrived(remaining == 0);
    return 0;
  }
  int32_t OnTaskError(int32_t, int32_t, int32_t) override {
    waiter->Arrived(false);
    return 0;
  }
  tolvid::IJXTask* task = nullptr;
  OutcomeWaiter* waiter = nullptr;
  int remaining = 0;
};

void BM_ChainedCalls(benchmark::State& state) {
  if (!TheService().ok) return state.SkipWithError("member service not available");
  static ChainedOutcome* chain = new ChainedOutcome();
  chain->task = tolvid::GetTaskMgr()->GetTask(u"tolv", tolvid::kTaskGetUserExp);
  chain->waiter = &TheWaiter();
  for (auto _ : state) {
    chain->remaining = kCalls;
    chain->task->SetCallback(chain);
    chain->task->SetContext(nullptr);
    uint64_t expected = TheWaiter().Expect();
    if (chain->task->Start(u"tolv", 0) != 0 || !TheWaiter().WaitFor(expected)) {
      return state.SkipWithError("a chained call failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

size_t Collect(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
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
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  // The replayed request must be one the service accepts, as the signed
  // calls are: a floor of refusals would be cheaper than the real work.
  Json::Value reply;
  if (curl_easy_perform(curl.get()) == CURLE_OK) reply = nettest::ParseJsonText(body);
  if (!reply.isObject() || !reply["errno"].isInt() || reply["errno"].asInt() != 0) {
    curl_slist_free_all(headers);
    return state.SkipWithError("the service refused the recorded request");
  }
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      body.clear();
      long status = 0;
      if (curl_easy_perform(curl.get()) != CURLE_OK ||
          curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
          status != 200) {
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
struct EventOutcome : netul::IHttpTaskCallback {
  explicit EventOutcome(OutcomeWaiter* waiter) : waiter(waiter) {}
  int OnEvent(netul::IHttpRequest* request, const netul::HttpEvent* event) override {
    bool ok = event->kind == netul::kHttpEventFinished && event->http_status == 200;
    request->Release();
    waiter->Arrived(ok);
    return 0;
  }
  OutcomeWaiter* waiter;
};

void BM_ModuleOnly(benchmark::State& state) {
  if (!TheService().ok) return state.SkipWithError("member service not available");
  std::u16string url = platform::Utf8ToUtf16(RecordedUrl());
  std::u16string cookie = platform::Utf8ToUtf16(nettest::kCookie);
  if (url.empty()) return state.SkipWithError("no recorded request");
  static EventOutcome* outcome = new EventOutcome(&TheWaiter());
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      netul::IHttpRequest* request = tolvid::GetHttpTaskManager()->CreateRequest();
      if (request == nullptr) return state.SkipWithError("no request object");
      request->AddHeader(u"Cookie", cookie.c_str());
      request->SetCallback(outcome);
      uint64_t expected = TheWaiter().Expect();
      if (request->Send(0, url.c_str()) == 0) return state.SkipWithError("send refused");
      if (!TheWaiter().WaitFor(expected)) return state.SkipWithError("a request failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// The network module alone, chained like BM_ChainedCalls: each finished
// event, on the network thread, sends the recorded request again. Shows how
// much of net_overhead is the module over bare libcurl, and how much the task
// layer's building, signing and parsing.
struct ChainedEvent : netul::IHttpTaskCallback {
  int OnEvent(netul::IHttpRequest* request, const netul::HttpEvent* event) override {
    bool ok = event->kind == netul::kHttpEventFinished && event->http_status == 200;
    request->Release();
    if (ok && --remaining > 0 && SendNext()) return 0;
    waiter->Arrived(ok && remaining == 0);
    return 0;
  }
  bool SendNext() {
    netul::IHttpRequest* request = tolvid::GetHttpTaskManager()->CreateRequest();
    if (request == nullptr) return false;
    request->AddHeader(u"Cookie", cookie.c_str());
    request->SetCallback(this);
    return request->Send(0, url.c_str()) != 0;
  }
  std::u16string url;
  std::u16string cookie;
  OutcomeWaiter* waiter = nullptr;
  int remaining = 0;
};

void BM_ModuleChained(benchmark::State& state) {
  if (!TheService().ok) return state.SkipWithError("member service not available");
  static ChainedEvent* chain = new ChainedEvent();
  chain->url = platform::Utf8ToUtf16(RecordedUrl());
  chain->cookie = platform::Utf8ToUtf16(nettest::kCookie);
  chain->waiter = &TheWaiter();
  if (chain->url.empty()) return state.SkipWithError("no recorded request");
  for (auto _ : state) {
    chain->remaining = kCalls;
    uint64_t expected = TheWaiter().Expect();
    if (!chain->SendNext() || !TheWaiter().WaitFor(expected)) {
      return state.SkipWithError("a chained request failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(BM_ModuleOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_SignedCalls)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_ModuleChained)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kRepetitions);
BENCHMARK(BM_ChainedCalls)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);
BENCHMARK(BM_BareCurl)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);

const bool kRatios = [] {
  // Calls chained on the network thread, as the flows make them.
  vekbench::AddRatio("net_overhead", "BM_ChainedCalls", "BM_BareCurl", 1.2);
  // Informational: each call started by a host thread that waits for its
  // outcome, two thread hand-overs per call.
  vekbench::AddRatio("net_overhead_host_driven", "BM_SignedCalls", "BM_BareCurl", 0);
  // Informational: the task layer over the network module alone.
  vekbench::AddRatio("net_task_layer", "BM_SignedCalls", "BM_ModuleOnly", 0);
  // Informational: the module chained on its own thread over bare libcurl.
  vekbench::AddRatio("net_module_chained", "BM_ModuleChained", "BM_BareCurl", 0);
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
