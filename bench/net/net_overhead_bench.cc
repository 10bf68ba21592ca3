// net_overhead: 400 signed experience calls chained through the task
// framework (build, sign, hand to the network module, parse, store, outcome)
// against the floor of that work which no implementation can skip, 400
// times per round of the same run: the same signed request with a bare
// libcurl handle to the same local member service, JsonCpp's parse of its
// reply, one LMDB write transaction storing the four properties the reply
// sets, and the MD5 of the request's signed text. The same calls against bare libcurl alone
// and against the network module alone are informational.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <json/reader.h>
#include <lmdb.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/user_info_data.h"
#include "lmdb_env.h"
#include "member_service_runner.h"
#include "net/http_task_manager_ex.h"
#include "net/jx_task_mgr.h"
#include "net_test_env.h"
#include "platform/text.h"
#include "ratio.h"
#include "service_client.h"

namespace {

constexpr int kCalls = 400;
// Short samples, many rounds: the two sides of a pair run within a few tens
// of milliseconds of each other, and the median holds still on a shared
// machine.
constexpr int kRounds = 31;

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

// A libcurl handle that sends the recorded request with the library's
// Cookie header and collects the reply into `body`.
class BareRequest {
 public:
  explicit BareRequest(const std::string& url)
      : curl_(curl_easy_init(), curl_easy_cleanup),
        headers_(curl_slist_append(nullptr, (std::string("Cookie: ") + nettest::kCookie).c_str()),
                 curl_slist_free_all) {
    curl_easy_setopt(curl_.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_.get(), CURLOPT_HTTPHEADER, headers_.get());
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, &body_);
  }
  // One request; true when it was answered with status 200.
  bool Perform() {
    body_.clear();
    long status = 0;
    return curl_easy_perform(curl_.get()) == CURLE_OK &&
           curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
           status == 200;
  }
  // True when the request is one the service accepts, as the signed calls
  // are: a floor of refusals would be cheaper than the real work.
  bool Accepted() {
    if (!Perform()) return false;
    const Json::Value reply = nettest::ParseJsonText(body_);
    return reply.isObject() && reply["errno"].isInt() && reply["errno"].asInt() == 0;
  }
  const std::string& body() const { return body_; }

 private:
  std::unique_ptr<CURL, void (*)(CURL*)> curl_;
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers_;
  std::string body_;
};

void BM_BareCurl(benchmark::State& state) {
  if (!TheService().ok) return state.SkipWithError("member service not available");
  std::string url = RecordedUrl();
  if (url.empty()) return state.SkipWithError("no recorded request");
  BareRequest request(url);
  if (!request.Accepted()) return state.SkipWithError("the service refused the recorded request");
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      if (!request.Perform()) return state.SkipWithError("bare request failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// The text a signature is the MD5 of: the query's tokens but the guid, each
// percent-decoded, sorted by bytes, joined, and the key appended.
std::string SignedText(std::string_view query, const std::string& key) {
  std::vector<std::string> tokens;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view token = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (token.empty() || token.rfind("guid=", 0) == 0) continue;
    std::string decoded;
    for (size_t i = 0; i < token.size(); ++i) {
      if (token[i] == '%' && i + 2 < token.size() &&
          std::isxdigit(static_cast<unsigned char>(token[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(token[i + 2]))) {
        decoded += static_cast<char>(std::stoi(std::string(token.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        decoded += token[i];
      }
    }
    tokens.push_back(std::move(decoded));
  }
  std::sort(tokens.begin(), tokens.end());
  std::string text;
  for (const std::string& t : tokens) text += t;
  return text + key;
}

// The floor's own property store: an environment opened with the store's
// settings, in a folder of its own next to the store's (LMDB allows one
// opening of an environment per process).
expdata::CLmdbEnv* FloorStore() {
  static std::unique_ptr<expdata::CLmdbEnv> env = [] {
    std::unique_ptr<expdata::CLmdbEnv> opened;
    const char* runtime = std::getenv("VEK_RUNTIME_DIR");
    const std::string folder = std::string(runtime != nullptr ? runtime : "/tmp") + "/floor-store";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    if (expdata::CLmdbEnv::Open(folder, &opened) != 0) opened.reset();
    return opened;
  }();
  return env.get();
}

// One write transaction storing the four integer properties an experience
// reply sets, in the store's value layout (a kind byte, then the int64).
bool StoreReplyProperties(expdata::CLmdbEnv* env, int64_t exp, int64_t time, int64_t tick) {
  static const char* const kNames[] = {"tolv.login_exp", "tolv.login_time", "tolv.srv_time",
                                       "tolv.local_time"};
  const int64_t values[] = {exp, time, time, tick};
  MDB_txn* txn = nullptr;
  if (mdb_txn_begin(env->env(), nullptr, 0, &txn) != 0) return false;
  for (int i = 0; i < 4; ++i) {
    uint8_t value[1 + sizeof(int64_t)];
    value[0] = expdata::kKindInt;
    std::memcpy(value + 1, &values[i], sizeof(int64_t));
    MDB_val k{std::strlen(kNames[i]), const_cast<char*>(kNames[i])};
    MDB_val v{sizeof value, value};
    if (mdb_put(txn, env->props(), &k, &v, 0) != 0) {
      mdb_txn_abort(txn);
      return false;
    }
  }
  return mdb_txn_commit(txn) == 0;
}

// The floor: per call, the bare request, JsonCpp's parse of its reply, the
// reply's properties stored in one transaction and the MD5 of the signed
// text.
void BM_Floor(benchmark::State& state) {
  if (!TheService().ok) return state.SkipWithError("member service not available");
  const std::string url = RecordedUrl();
  if (url.empty()) return state.SkipWithError("no recorded request");
  BareRequest request(url);
  if (!request.Accepted()) return state.SkipWithError("the service refused the recorded request");
  expdata::CLmdbEnv* store = FloorStore();
  if (store == nullptr) return state.SkipWithError("no floor store");
  const std::string query = url.substr(url.find('?') + 1);
  const std::string text =
      SignedText(query, mstest::IniValue(TheService().runner.deploy_config(), "keys.tolv", "exp"));
  // The floor hashes exactly the text the library signed.
  if ("guid=" + mstest::Md5Hex(text) != query.substr(query.rfind('&') + 1)) {
    return state.SkipWithError("the signed text does not give the request's guid");
  }
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // Fetched once, as a careful implementation does (EVP_md5() would look
  // the algorithm up again on every digest).
  const std::unique_ptr<EVP_MD, void (*)(EVP_MD*)> md5(EVP_MD_fetch(nullptr, "MD5", nullptr),
                                                       EVP_MD_free);
  if (md5 == nullptr) return state.SkipWithError("no MD5 provider");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      if (!request.Perform()) return state.SkipWithError("bare request failed");
      Json::Value root;
      const std::string& body = request.body();
      if (!reader->parse(body.data(), body.data() + body.size(), &root, nullptr) ||
          !root.isObject()) {
        return state.SkipWithError("the reply did not parse");
      }
      const int64_t time = root["time"].asInt64();
      if (!StoreReplyProperties(store, root["data"]["exp"].asInt64(), time, time + i)) {
        return state.SkipWithError("the floor's transaction failed");
      }
      if (EVP_Digest(text.data(), text.size(), digest, &digest_size, md5.get(), nullptr) != 1) {
        return state.SkipWithError("MD5 failed");
      }
      benchmark::DoNotOptimize(digest);
    }
  }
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

const bool kRatios = [] {
  const auto round = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(1);
  };
  // The goal's pair side by side; each informational pair as close as the
  // list allows.
  vekbench::AddRounds({{"BM_ModuleOnly", BM_ModuleOnly, round},
                       {"BM_SignedCalls", BM_SignedCalls, round},
                       {"BM_BareCurl", BM_BareCurl, round},
                       {"BM_Floor", BM_Floor, round},
                       {"BM_ChainedCalls", BM_ChainedCalls, round},
                       {"BM_ModuleChained", BM_ModuleChained, round}},
                      kRounds);
  // Calls chained on the network thread, as the flows make them, over the
  // work no implementation can skip.
  vekbench::AddRatio("net_overhead", "BM_ChainedCalls", "BM_Floor", 1.15);
  // Informational: the same calls over the bare request alone.
  vekbench::AddRatio("net_overhead_bare_curl", "BM_ChainedCalls", "BM_BareCurl", 0);
  // Informational: the floor over the bare request (parse, store and MD5).
  vekbench::AddRatio("net_floor_over_curl", "BM_Floor", "BM_BareCurl", 0);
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

VEK_BENCH_MAIN()
