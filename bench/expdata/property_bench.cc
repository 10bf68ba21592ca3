// property_set_get: one integer set plus get through IShareData against a bare
// mdb_put (own committed transaction) plus mdb_get (own read snapshot).
// property_batch_400: 400 byte-property writes in one BeginUpdate/EndUpdate
// against the same 400 mdb_put calls in one bare write transaction.
//
// Both sides use the same environment folder with the same open settings
// (the module's own opener). LMDB forbids opening one environment twice in a
// process, so each bare floor opens and closes it before the store opens it:
// the floors are registered, and so run, first.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lmdb_env.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/runtime_dir.h"
#include "platform/text.h"
#include "ratio.h"
#include "support/share_data_abi.h"

namespace {

constexpr int kBatch = 400;

// A private runtime and data folder, so the benchmark never touches the
// user's real store.
struct BenchFolders {
  BenchFolders() {
    char pattern[] = "/tmp/vekbench-expdata-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    root = pattern;
    std::filesystem::create_directories(root + "/runtime");
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    setenv("VEK_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  }
  ~BenchFolders() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root;
};

BenchFolders& Folders() {
  static BenchFolders folders;
  return folders;
}

bool g_store_opened = false;

std::string StoreFolder() {
  Folders();
  std::string folder;
  if (!platform::RuntimeSubdir("expdata", &folder)) std::abort();
  return folder;
}

expdata::IShareData* Store() {
  static std::unique_ptr<platform::Module> module;
  static expdata::IShareData* store = nullptr;
  if (store == nullptr) {
    Folders();
    module = platform::Module::Load(
        platform::PathAppend(platform::Utf8ToUtf16(VEK_STAGE_DIR), u"VekExpData.so"));
    if (module == nullptr) std::abort();
    auto create = reinterpret_cast<expdata::CreateShareDataFn>(
        module->Symbol(expdata::kCreateShareDataSymbol));
    store = create == nullptr ? nullptr : create(0, 0);
    if (store == nullptr || store->Init(u"tolv", 0) == 0) std::abort();
    g_store_opened = true;
  }
  return store;
}

// The 400 names of a full task and privilege publish, and their record sizes.
struct PublishSet {
  std::vector<std::u16string> names;
  std::vector<std::string> keys;  // the same names as UTF-8
  std::vector<uint32_t> sizes;
  PublishSet() {
    for (int i = 0; i < kBatch; ++i) {
      const bool task = i % 2 == 0;
      std::string name =
          std::string(task ? "tolv.task_status_" : "tolv.priv_status_") + std::to_string(1000 + i);
      keys.push_back(name);
      names.push_back(platform::Utf8ToUtf16(name));
      sizes.push_back(task ? 64 : 56);
    }
  }
};

const PublishSet& Publish() {
  static const PublishSet set;
  return set;
}

// Writes the bare value layout the store uses (a kind byte and the payload)
// into a caller's buffer; the size written.
size_t BareValue(uint8_t kind, const void* payload, size_t size, uint8_t* out) {
  out[0] = kind;
  std::memcpy(out + 1, payload, size);
  return 1 + size;
}

void BM_BareSetGet(benchmark::State& state) {
  if (g_store_opened) {
    state.SkipWithError("the store already holds the environment");
    return;
  }
  std::unique_ptr<expdata::CLmdbEnv> env;
  if (expdata::CLmdbEnv::Open(StoreFolder(), &env) != 0) std::abort();
  std::string key = "tolv.score";
  int64_t value = 0, read_back = 0;
  for (auto _ : state) {
    ++value;
    uint8_t v[1 + sizeof value];
    MDB_val val{BareValue(expdata::kKindInt, &value, sizeof value, v), v};
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env->env(), nullptr, 0, &txn);
    MDB_val k{key.size(), key.data()};
    mdb_put(txn, env->props(), &k, &val, 0);
    mdb_txn_commit(txn);

    mdb_txn_begin(env->env(), nullptr, MDB_RDONLY, &txn);
    MDB_val out;
    if (mdb_get(txn, env->props(), &k, &out) == 0 && out.mv_size == 1 + sizeof read_back) {
      std::memcpy(&read_back, static_cast<const char*>(out.mv_data) + 1, sizeof read_back);
    }
    mdb_txn_abort(txn);
    benchmark::DoNotOptimize(read_back);
  }
  if (read_back != value) state.SkipWithError("bare read did not see the write");
}

void BM_BareBatch400(benchmark::State& state) {
  if (g_store_opened) {
    state.SkipWithError("the store already holds the environment");
    return;
  }
  std::unique_ptr<expdata::CLmdbEnv> env;
  if (expdata::CLmdbEnv::Open(StoreFolder(), &env) != 0) std::abort();
  const PublishSet& set = Publish();
  uint8_t record[64] = {};
  for (auto _ : state) {
    ++record[0];
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env->env(), nullptr, 0, &txn);
    for (int i = 0; i < kBatch; ++i) {
      uint8_t v[1 + sizeof record];
      MDB_val val{BareValue(expdata::kKindBytes, record, set.sizes[i], v), v};
      MDB_val k{set.keys[i].size(), const_cast<char*>(set.keys[i].data())};
      mdb_put(txn, env->props(), &k, &val, 0);
    }
    mdb_txn_commit(txn);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_StoreSetGet(benchmark::State& state) {
  expdata::IShareData* store = Store();
  int64_t value = 0, read_back = 0;
  for (auto _ : state) {
    ++value;
    store->SetInt(u"tolv.score", value, 1);
    store->GetInt(u"tolv.score", &read_back, 1);
    benchmark::DoNotOptimize(read_back);
  }
  if (read_back != value) state.SkipWithError("store read did not see the write");
}

void BM_StoreBatch400(benchmark::State& state) {
  expdata::IShareData* store = Store();
  const PublishSet& set = Publish();
  uint8_t record[64] = {};
  for (auto _ : state) {
    ++record[0];
    store->BeginUpdate();
    for (int i = 0; i < kBatch; ++i) {
      store->SetBytes(set.names[i].c_str(), record, set.sizes[i], 1);
    }
    store->EndUpdate();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Floors first: they must open the environment before the store does. The
// batch floor runs first so both set-get runs find the same 400 records.
BENCHMARK(BM_BareBatch400);
BENCHMARK(BM_BareSetGet);
BENCHMARK(BM_StoreSetGet);
BENCHMARK(BM_StoreBatch400);

const bool kRatios = [] {
  vekbench::AddRatio("property_set_get", "BM_StoreSetGet", "BM_BareSetGet", 1.5);
  vekbench::AddRatio("property_batch_400", "BM_StoreBatch400", "BM_BareBatch400", 1.3);
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
