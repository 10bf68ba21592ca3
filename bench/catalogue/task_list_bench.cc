// task_list_read: a 200-task list reply of the member service's generated
// catalogue (every field, exprank, conditions, "json" targets, client
// extensions, numbers as numbers and as texts) read into the task store,
// from the reply bytes, against JsonCpp's bare parse of the same bytes.
// Both run in the same process; repetitions of the two are interleaved and
// their medians compared (the shared ratio helper of bench/common).
#include <benchmark/benchmark.h>
#include <json/reader.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue.h"
#include "catalogue/catalogue_readers.h"
#include "catalogue_generator.h"
#include "net/json_reply.h"
#include "ratio.h"
#include "stores/cdn_task_data.h"

namespace {

const std::string& TaskListBody() {
  static const std::string body = [] {
    member_service::CatalogueSize size;
    size.tasks = 200;
    const member_service::CProductCatalogue catalogue(
        member_service::CCatalogueGenerator(size).Generate("tolv"));
    const std::string* file = catalogue.File("task-" + catalogue.task_edition() + ".js");
    return file == nullptr ? std::string() : *file;
  }();
  return body;
}

// A task store as the catalogue's is specified: records copied into an
// ordered map under a lock, ids from 1000, the first of an id kept, at most
// 200. (The store subsystem's own class takes its place once it is built.)
class BenchTaskStore : public tolvid::CCDNTaskData {
 public:
  int32_t GetTaskSteps(int32_t, std::vector<std::u16string>*) override { return 0; }
  void Clear() override {
    std::lock_guard<std::mutex> hold(lock_);
    tasks_.clear();
  }
  void SetVersion(const std::u16string& version) override {
    std::lock_guard<std::mutex> hold(lock_);
    version_ = version;
  }
  void AddTask(int32_t id, const tolvid::TaskDefinition& definition) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (id < 1000 || tasks_.size() >= 200) return;
    tasks_.emplace(id, definition);
  }
  int32_t GetTask(int32_t id, tolvid::TaskDefinition* out) override {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return 0;
    *out = it->second;
    return 1;
  }
  size_t size() {
    std::lock_guard<std::mutex> hold(lock_);
    return tasks_.size();
  }

 private:
  std::mutex lock_;
  std::u16string version_;
  std::map<int32_t, tolvid::TaskDefinition> tasks_;
};

BenchTaskStore g_store;

void BM_TaskListRead(benchmark::State& state) {
  const std::string& body = TaskListBody();
  tolvid::CDNTaskDataStores().Install(
      [](std::u16string_view) -> tolvid::CCDNTaskData* { return &g_store; });
  for (auto _ : state) {
    Json::Value root;
    if (!tolvid::ParseJson(body, &root) || !tolvid::ReadTaskListReply(root, u"tolv")) {
      state.SkipWithError("reply not read");
      break;
    }
  }
  if (g_store.size() != 200) state.SkipWithError("not 200 tasks");
  tolvid::CDNTaskDataStores().Install(nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_JsonParse(benchmark::State& state) {
  const std::string& body = TaskListBody();
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (auto _ : state) {
    Json::Value root;
    if (!reader->parse(body.data(), body.data() + body.size(), &root, nullptr)) {
      state.SkipWithError("not parsed");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

BENCHMARK(BM_TaskListRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMicrosecond);

const bool kRatio = [] {
  vekbench::AddRatio("task_list_read", "BM_TaskListRead", "BM_JsonParse", 1.5);
  return true;
}();

}  // namespace

// Nine repetitions of each, interleaved, unless the command line says
// otherwise.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool has_repetitions = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) has_repetitions = true;
  }
  if (!has_repetitions) {
    args.insert(args.begin() + 1, repetitions.data());
    args.insert(args.begin() + 2, interleave.data());
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return vekbench::Main(count, args.data());
}
