// The sign-in flow against the local member service, three figures:
//
// signin_critical_path: with 50 ms of latency on every request, a cold sign-in
//   (lists and tables fetched) needs three round trips in sequence (version,
//   task list, task statuses; experience, level table, score), so its wall
//   time is judged against 150 ms; a warm one (same day, cache valid) needs
//   two and is judged against 100 ms.
// signin_cpu: the host process's CPU time for a cold sign-in with a 200-task,
//   200-privilege, 300-message catalogue, against JsonCpp's bare parse of
//   every reply that sign-in receives: the catalogue files and the service
//   calls' replies, fetched again as the service's log of a cold sign-in
//   recorded the requests.
// signin_memory: the peak resident memory of a fresh host process that signs
//   in with that catalogue, minus its resident memory before Start, against
//   16 MiB.
//
// The host is this process: the library's exported interface, its window and
// a client window of the product pumped on the benchmark thread.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <json/reader.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "flows/login_exp_task.h"
#include "member_service_runner.h"
#include "net_test_env.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "ratio.h"
#include "support/install_paths.h"
#include "tolvid/platform.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

extern char** environ;

namespace {

constexpr char16_t kKey[] = u"tolv";
constexpr int kRounds = 9;
constexpr int kLatencyMs = 50;
constexpr double kMiB = 1024.0 * 1024.0;

std::atomic<int> g_results{0};
std::atomic<int> g_successes{0};
std::atomic<int32_t> g_last_code{0};

intptr_t ClientProc(VekHwnd, uint32_t msg, uintptr_t, intptr_t lparam, void*) {
  if (msg != VEK_WM_COPYDATA || lparam == 0) return 0;
  const auto* data = reinterpret_cast<const VekCopyData*>(lparam);
  if (data->code == tolvid::kNotifySignInResult && data->size >= 12) {
    int32_t success = 0;
    std::memcpy(&success, static_cast<const char*>(data->data) + 8, 4);
    if (success == 1) g_successes.fetch_add(1);
    int32_t code = 0;
    if (data->size >= 20) std::memcpy(&code, static_cast<const char*>(data->data) + 16, 4);
    g_last_code.store(code);
    g_results.fetch_add(1);
  }
  return 1;
}

tolvid::UserAccountRecord Account() { return nettest::TestAccountRecord(); }

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Makes the next sign-in fetch every list and table.
void MakeCacheCold() {
  tolvid::CLoginExpTask::SetCacheValid(0);
  const std::u16string ini =
      platform::PathAppend(tolvid::GetUserDataFolder(kKey), tolvid::CLoginExpTask::kDailyIni);
  platform::WritePrivateProfileString(tolvid::CLoginExpTask::kDailySection,
                                      tolvid::CLoginExpTask::kDailyKey, u"0", ini);
}

// A started host with its client window, on the calling thread.
class Host {
 public:
  bool Open() {
    login_ = CreateExpLogin();
    if (login_ == nullptr || login_->Start(kKey, 0) != 1) return false;
    client_ = VekCreateWindow(u"JxVekExpClient", u"JxVekExpClient_tolv", ClientProc, nullptr);
    return client_ != 0;
  }
  void Close() {
    if (client_ != 0) VekDestroyWindow(client_);
    if (login_ != nullptr) login_->Stop(kKey);
  }
  // One sign-in to its 791 record; true on success.
  bool SignIn() {
    const int before = g_results.load();
    const int successes = g_successes.load();
    if (login_->SignIn(kKey, Account(), 0) != 1) return false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_results.load() == before && std::chrono::steady_clock::now() < limit) {
      VekPumpMessages(100);
    }
    return g_successes.load() > successes;
  }
  void SignOut() { login_->SignOut(kKey, tolvid::kQuietMarker); }
  // A sign-in and the sign-out after it.
  bool SignInOut() {
    const bool ok = SignIn();
    SignOut();
    return ok;
  }

 private:
  tolvid::IVekExpLogin* login_ = nullptr;
  VekHwnd client_ = 0;
};

struct Setup {
  Setup() {
    nettest::PrepareProcess();
    ok = runner.Start({"--user", nettest::MemberServiceUserArg(), "--generate", "--tasks", "200",
                       "--privileges", "200", "--messages", "300"});
    if (!ok) return;
    nettest::UseDeploySettings(runner.deploy_config());
    ok = host.Open() && host.SignInOut();
    if (ok) ok = FetchReplyBytes();
  }
  void Latency(int ms) { nettest::Control(runner.base_url(), "latency?ms=" + std::to_string(ms)); }
  // Every reply of a cold sign-in: its requests as the service logged them,
  // sent again with the account's cookie and cookie parameters.
  bool FetchReplyBytes() {
    const std::string base = runner.base_url();
    nettest::Control(base, "log/clear");
    MakeCacheCold();
    const bool signed_in = host.SignIn();
    const Json::Value log = nettest::Control(base, "log");
    host.SignOut();
    if (!signed_in || !log["entries"].isArray()) return false;
    for (const Json::Value& entry : log["entries"]) {
      std::string url = base + entry["path"].asString();
      std::string query;
      for (const Json::Value& pair : entry["params"]) {
        const std::string name = pair[0].asString();
        std::string value = pair[1].asString();
        if (name == "qc") value = nettest::kQ;
        if (name == "tc") value = nettest::kT;
        query += (query.empty() ? "" : "&") + Escape(name) + "=" + Escape(value);
      }
      if (!query.empty()) url += "?" + query;
      std::string form;
      for (const Json::Value& pair : entry["form"]) {
        form += (form.empty() ? "" : "&") + Escape(pair[0].asString()) + "=" +
                Escape(pair[1].asString());
      }
      bool cookie = false;
      for (const Json::Value& pair : entry["headers"]) {
        cookie = cookie || platform::EqualsNoCase(pair[0].asString(), "Cookie");
      }
      std::string body;
      if (!Fetch(url, entry["http_method"].asString() == "POST", form, cookie, &body)) {
        return false;
      }
      replies.push_back(std::move(body));
    }
    return !replies.empty();
  }
  static std::string Escape(const std::string& text) {
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string out = escaped != nullptr ? escaped : "";
    curl_free(escaped);
    return out;
  }
  static size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  }
  static bool Fetch(const std::string& url, bool post, const std::string& form, bool cookie,
                    std::string* body) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return false;
    curl_slist* headers =
        cookie ? curl_slist_append(nullptr, (std::string("Cookie: ") + nettest::kCookie).c_str())
               : nullptr;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, body);
    if (post) curl_easy_setopt(curl.get(), CURLOPT_COPYPOSTFIELDS, form.c_str());
    const CURLcode result = curl_easy_perform(curl.get());
    curl_slist_free_all(headers);
    return result == CURLE_OK && !body->empty();
  }
  vektest::MemberServiceRunner runner;
  Host host;
  std::vector<std::string> replies;
  bool ok = false;
};

Setup& TheSetup() {
  static Setup* setup = new Setup();
  return *setup;
}

void SignInSide(benchmark::State& state, bool cold, int latency_ms, bool cpu) {
  Setup& setup = TheSetup();
  if (!setup.ok) return state.SkipWithError("member service or host not available");
  setup.Latency(latency_ms);
  if (!cold) {
    // A warm run needs the files and the day of a completed cold one.
    MakeCacheCold();
    if (!setup.host.SignInOut()) return state.SkipWithError("sign-in failed");
  }
  for (auto _ : state) {
    if (cold) MakeCacheCold();
    const auto wall = std::chrono::steady_clock::now();
    const double cpu_start = ProcessCpuSeconds();
    const bool ok = setup.host.SignIn();
    state.SetIterationTime(
        cpu ? ProcessCpuSeconds() - cpu_start
            : std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
    setup.host.SignOut();
    if (!ok) {
      const std::string message = "sign-in failed with " + std::to_string(g_last_code.load());
      return state.SkipWithError(message.c_str());
    }
  }
  setup.Latency(0);
}

void BM_ColdSignInLatency(benchmark::State& state) { SignInSide(state, true, kLatencyMs, false); }
void BM_WarmSignInLatency(benchmark::State& state) { SignInSide(state, false, kLatencyMs, false); }
void BM_ColdSignInCpu(benchmark::State& state) { SignInSide(state, true, 0, true); }

void BM_ThreeRoundTrips(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(3 * kLatencyMs / 1000.0);
}
void BM_TwoRoundTrips(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(2 * kLatencyMs / 1000.0);
}

void BM_BareParse(benchmark::State& state) {
  Setup& setup = TheSetup();
  if (!setup.ok) return state.SkipWithError("member service or host not available");
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (auto _ : state) {
    const double start = ProcessCpuSeconds();
    for (const std::string& body : setup.replies) {
      Json::Value root;
      std::string error;
      if (!reader->parse(body.data(), body.data() + body.size(), &root, &error)) {
        return state.SkipWithError("a reply did not parse");
      }
      benchmark::DoNotOptimize(root);
    }
    state.SetIterationTime(ProcessCpuSeconds() - start);
  }
}

// The memory probe: a fresh host process (this program with --memory-probe
// <deploy settings>) prints the growth of its resident memory, in bytes,
// from just before Start to its peak after a cold sign-in.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
  }
  return -1;
}

int MemoryProbe(const char* deploy_path) {
  nettest::PrepareProcess();
  nettest::UseDeploySettings(deploy_path);
  const long before = StatusKiB("VmRSS");
  Host host;
  if (!host.Open()) return 1;
  MakeCacheCold();
  if (!host.SignIn()) return 1;
  const long peak = StatusKiB("VmHWM");
  host.Close();
  std::printf("%ld\n", (peak - before) * 1024);
  return 0;
}

void BM_SignInMemory(benchmark::State& state) {
  Setup& setup = TheSetup();
  if (!setup.ok) return state.SkipWithError("member service or host not available");
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return state.SkipWithError("own program not found");
  self[n] = 0;
  for (auto _ : state) {
    int out[2];
    if (pipe(out) != 0) return state.SkipWithError("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string deploy = setup.runner.deploy_config();
    char flag[] = "--memory-probe";
    char* argv[] = {self, flag, deploy.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char chunk[256];
    ssize_t got = 0;
    while (spawned == 0 && (got = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, got);
    close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || text.empty()) {
      return state.SkipWithError("memory probe failed");
    }
    // Reported as "seconds" so the ratio helper reads MiB.
    state.SetIterationTime(std::stod(text) / kMiB);
  }
}

void BM_SixteenMiB(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(16.0);
}

void OneManualIteration(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

void Register() {
  vekbench::AddRounds({{"signin_cold_latency", BM_ColdSignInLatency, OneManualIteration},
                       {"signin_three_round_trips", BM_ThreeRoundTrips, OneManualIteration},
                       {"signin_warm_latency", BM_WarmSignInLatency, OneManualIteration},
                       {"signin_two_round_trips", BM_TwoRoundTrips, OneManualIteration}},
                      kRounds);
  vekbench::AddRatio("signin_critical_path", "signin_cold_latency", "signin_three_round_trips",
                     1.10);
  vekbench::AddRatio("signin_critical_path_warm", "signin_warm_latency", "signin_two_round_trips",
                     1.10);
  vekbench::AddRounds({{"signin_cold_cpu", BM_ColdSignInCpu, OneManualIteration},
                       {"signin_bare_parse", BM_BareParse, OneManualIteration}},
                      kRounds);
  vekbench::AddRatio("signin_cpu", "signin_cold_cpu", "signin_bare_parse", 3.0);
  vekbench::AddRounds({{"signin_peak_memory", BM_SignInMemory, OneManualIteration},
                       {"signin_sixteen_mib", BM_SixteenMiB, OneManualIteration}},
                      kRounds);
  vekbench::AddRatio("signin_memory", "signin_peak_memory", "signin_sixteen_mib", 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--memory-probe") == 0) return MemoryProbe(argv[2]);
  Register();
  return vekbench::Main(argc, argv);
}
