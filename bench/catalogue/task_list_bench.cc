// task_list_read: a 200-task list reply of the member service's generated
// catalogue (every field, exprank, conditions, "json" targets, client
// extensions, numbers as numbers and as texts) read into the task store,
// from the reply bytes, against JsonCpp's bare parse of the same bytes.
// Both run in the same process; repetitions of the two are interleaved and
// their medians compared.
#include <benchmark/benchmark.h>
#include <json/reader.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue.h"
#include "catalogue/catalogue_readers.h"
#include "catalogue_generator.h"
#include "net/json_reply.h"
#include "ratio.h"
#include "recording_catalogue_stores.h"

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

void BM_TaskListRead(benchmark::State& state) {
  const std::string& body = TaskListBody();
  cattest::RecordingCatalogueStores stores;
  stores.Install();
  for (auto _ : state) {
    Json::Value root;
    if (!tolvid::ParseJson(body, &root) || !tolvid::ReadTaskListReply(root, u"tolv")) {
      state.SkipWithError("reply not read");
      break;
    }
    benchmark::DoNotOptimize(stores.task.added.data());
    // The recording store keeps its call names; only the tasks matter here.
    stores.task.calls.clear();
  }
  if (stores.task.added.size() != 200) state.SkipWithError("not 200 tasks");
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
