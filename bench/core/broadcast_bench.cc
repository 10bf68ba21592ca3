// broadcast_fanout: one 472-byte broadcast of a product's notification window
// to 32 client windows spread over 4 client processes, against the same 32
// bare WM_COPYDATA round trips (the platform's send with reply) in the same
// run. Both run the same number of sends per iteration, so the ratio is the
// per-client cost of a broadcast over a bare round trip.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/notify_wnd.h"
#include "ratio.h"
#include "tolvid/records.h"

extern char** environ;

namespace {

constexpr int kProcesses = 4;
constexpr int kWindowsPerProcess = 8;
constexpr char kProduct[] = "bench";

// Every window, segment and property of the run lives in a temporary
// runtime folder, so the benchmark never touches the user's state.
struct TempRuntime {
  TempRuntime() {
    char pattern[] = "/tmp/vekbench-core-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    root = pattern;
    std::filesystem::create_directories(root + "/runtime");
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("VEK_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    setenv("VEK_REGISTRY_DIR", (root + "/registry").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  }
  ~TempRuntime() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root;
};

// The client processes; each owns 8 client windows of the product.
class Clients {
 public:
  Clients() {
    const std::string program = std::string(VEK_BENCHPROGS_DIR) + "/core_bench_client";
    const std::string title = std::string("JxVekExpClient_") + kProduct;
    for (int p = 0; p < kProcesses; ++p) {
      std::vector<std::string> args = {program, "--quiet"};
      for (int w = 0; w < kWindowsPerProcess; ++w) {
        args.push_back("JxVekExpClient");
        args.push_back(title);
      }
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      int to_child[2];
      int from_child[2];
      if (pipe(to_child) != 0 || pipe(from_child) != 0) std::abort();
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
      posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
      pid_t pid = -1;
      if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::abort();
      }
      posix_spawn_file_actions_destroy(&actions);
      close(to_child[0]);
      close(from_child[1]);
      pids_.push_back(pid);
      stdin_fds_.push_back(to_child[1]);
      // "ready <handles>": the windows exist.
      FILE* out = fdopen(from_child[0], "r");
      char line[1024];
      if (out == nullptr || std::fgets(line, sizeof line, out) == nullptr) std::abort();
      std::fclose(out);
      char* cursor = line + 5;
      for (int w = 0; w < kWindowsPerProcess; ++w) {
        windows_.push_back(static_cast<VekHwnd>(std::strtoul(cursor, &cursor, 10)));
      }
    }
  }
  ~Clients() {
    for (size_t i = 0; i < pids_.size(); ++i) {
      close(stdin_fds_[i]);  // the client ends at the end of its input
      kill(pids_[i], SIGTERM);
      waitpid(pids_[i], nullptr, 0);
    }
  }
  const std::vector<VekHwnd>& windows() const { return windows_; }

 private:
  std::vector<pid_t> pids_;
  std::vector<int> stdin_fds_;
  std::vector<VekHwnd> windows_;
};

TempRuntime& Runtime() {
  static TempRuntime runtime;
  return runtime;
}

Clients& TheClients() {
  Runtime();
  static Clients clients;
  return clients;
}

tolvid::CNotifyWnd& Window() {
  static tolvid::CNotifyWnd* window = [] {
    TheClients();
    auto* w = new tolvid::CNotifyWnd;
    w->SetProductKey(u"bench");
    if (w->Create() == 0) std::abort();
    w->Publish();
    return w;
  }();
  return *window;
}

tolvid::AwardResultRecord Record() {
  tolvid::AwardResultRecord record{};
  record.size = sizeof(record);
  record.task_id = 1002;
  record.result = 1;
  return record;
}

void BM_BroadcastFanout(benchmark::State& state) {
  tolvid::CNotifyWnd& window = Window();
  if (window.Clients().size() != kProcesses * kWindowsPerProcess) {
    state.SkipWithError("client windows not found");
    return;
  }
  const tolvid::AwardResultRecord record = Record();
  for (auto _ : state) {
    window.Broadcast(tolvid::kNotifyAwardResult, &record, sizeof(record));
  }
  state.SetItemsProcessed(state.iterations() * kProcesses * kWindowsPerProcess);
}

void BM_BareCopyData(benchmark::State& state) {
  Window();
  const std::vector<VekHwnd>& targets = TheClients().windows();
  const tolvid::AwardResultRecord record = Record();
  for (auto _ : state) {
    for (VekHwnd target : targets) {
      intptr_t reply = 0;
      if (VekSendCopyData(target, 0, tolvid::kNotifyAwardResult, &record, sizeof(record), 1500,
                          &reply) == 0) {
        state.SkipWithError("send failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * targets.size());
}

const bool kRatios = [] {
  const auto round = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->MinTime(0.2);
  };
  vekbench::AddRounds({{"BM_BareCopyData", BM_BareCopyData, round},
                       {"BM_BroadcastFanout", BM_BroadcastFanout, round}},
                      15);
  vekbench::AddRatio("broadcast_fanout", "BM_BroadcastFanout", "BM_BareCopyData", 1.2);
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
