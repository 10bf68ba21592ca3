// task_list_read: a 200-task list reply of the member service's generated
// catalogue (every field, exprank, conditions, "json" targets, client
// extensions, numbers as numbers and as texts) read into the task store,
// from the reply bytes, against JsonCpp's bare parse of the same bytes.
// Both run in the same process in alternating rounds, the ratio taken within
// each round (bench/common/ratio.h).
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
#include "stores/cdn_task_data_impl.h"
#include "stores/store_managers.h"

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

// The task store of the key, through the store managers as the process has
// them.
tolvid::CCDNTaskDataImpl* Store() {
  static tolvid::CCDNTaskDataImpl* const store = [] {
    tolvid::InstallStoreManagers();
    return tolvid::CCDNTaskDataMgr::GetInstance().GetData(u"tolv");
  }();
  return store;
}

void BM_TaskListRead(benchmark::State& state) {
  const std::string& body = TaskListBody();
  Store();
  for (auto _ : state) {
    Json::Value root;
    if (!tolvid::ParseJson(body, &root) || !tolvid::ReadTaskListReply(root, u"tolv")) {
      state.SkipWithError("reply not read");
      break;
    }
  }
  std::vector<int32_t> ids;
  Store()->GetTaskIds(&ids);
  if (ids.size() != 200) state.SkipWithError("not 200 tasks");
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

const bool kRatio = [] {
  const auto round = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->MinTime(0.1);
  };
  vekbench::AddRounds(
      {{"BM_TaskListRead", BM_TaskListRead, round}, {"BM_JsonParse", BM_JsonParse, round}});
  vekbench::AddRatio("task_list_read", "BM_TaskListRead", "BM_JsonParse", 1.5);
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
