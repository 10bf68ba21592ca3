// property_set_get: one integer set plus get through IShareData against a bare
// mdb_put (own committed transaction) plus mdb_get (own read snapshot).
// property_batch_400: 400 byte-property writes in one BeginUpdate/EndUpdate
// against the same 400 mdb_put calls in one bare write transaction.
//
// The floor does what the store does underneath: the same keys, the same
// value layout and sizes, the same put flag (MDB_RESERVE, the value written
// into LMDB's page), in an environment made by the module's own opener (same
// map size and open flags). LMDB forbids opening one environment twice in a
// process, so the floor has its own folder, holding the same records as the
// store's (both are seeded before anything is timed). Both stay open for the
// whole run, so the two sides alternate in short rounds (vekbench::AddRounds),
// and each ratio is the median of the rounds' ratios.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "abi/share_data_abi.h"
#include "bench_folders.h"
#include "lmdb_env.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/text.h"
#include "ratio.h"

namespace {

constexpr int kBatch = 400;

// The benchmark's private runtime and data folders.
const std::string& Folder() { return vekbench::BenchFolder("expdata", "/tmp"); }

// Many short rounds: load that comes and goes during the run falls on both
// sides alike.
constexpr int kRounds = 48;
constexpr double kRoundSeconds = 0.04;
const char16_t kScoreName[] = u"tolv.score";
const char kScoreKey[] = "tolv.score";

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

// Stores the value layout the store uses (a kind byte and the payload) the
// way the store does: reserved in the page, then written in place.
int BarePut(MDB_txn* txn, MDB_dbi dbi, MDB_val* key, uint8_t kind, const void* payload,
            size_t size) {
  MDB_val v{1 + size, nullptr};
  const int rc = mdb_put(txn, dbi, key, &v, MDB_RESERVE);
  if (rc != 0) return rc;
  static_cast<uint8_t*>(v.mv_data)[0] = kind;
  std::memcpy(static_cast<uint8_t*>(v.mv_data) + 1, payload, size);
  return 0;
}

// One bare write transaction of the 400 records; false on any failure.
bool BareBatch(const expdata::CLmdbEnv& env, const uint8_t* record) {
  const PublishSet& set = Publish();
  MDB_txn* txn = nullptr;
  if (mdb_txn_begin(env.env(), nullptr, 0, &txn) != 0) return false;
  for (int i = 0; i < kBatch; ++i) {
    MDB_val k{set.keys[i].size(), const_cast<char*>(set.keys[i].data())};
    if (BarePut(txn, env.props(), &k, expdata::kKindBytes, record, set.sizes[i]) != 0) {
      mdb_txn_abort(txn);
      return false;
    }
  }
  return mdb_txn_commit(txn) == 0;
}

// The floor's environment, in a folder of its own with the store's settings,
// seeded like the store's.
expdata::CLmdbEnv* Floor() {
  static std::unique_ptr<expdata::CLmdbEnv> env;
  if (env == nullptr) {
    const std::string folder = Folder() + "/floor";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    if (expdata::CLmdbEnv::Open(folder, &env) != 0) std::abort();
    const uint8_t record[64] = {};
    if (!BareBatch(*env, record)) std::abort();
    MDB_txn* txn = nullptr;
    const int64_t zero = 0;
    MDB_val k{sizeof kScoreKey - 1, const_cast<char*>(kScoreKey)};
    if (mdb_txn_begin(env->env(), nullptr, 0, &txn) != 0 ||
        BarePut(txn, env->props(), &k, expdata::kKindInt, &zero, sizeof zero) != 0 ||
        mdb_txn_commit(txn) != 0) {
      std::abort();
    }
  }
  return env.get();
}

expdata::IShareData* Store() {
  static std::unique_ptr<platform::Module> module;
  static expdata::IShareData* store = nullptr;
  if (store == nullptr) {
    Folder();
    module = platform::Module::Load(
        platform::PathAppend(platform::Utf8ToUtf16(VEK_STAGE_DIR), u"VekExpData.so"));
    if (module == nullptr) std::abort();
    auto create = reinterpret_cast<expdata::CreateShareDataFn>(
        module->Symbol(expdata::kCreateShareDataSymbol));
    store = create == nullptr ? nullptr : create(0, 0);
    if (store == nullptr || store->Init(u"tolv", 0) == 0) std::abort();
    const PublishSet& set = Publish();
    const uint8_t record[64] = {};
    store->BeginUpdate();
    for (int i = 0; i < kBatch; ++i) store->SetBytes(set.names[i].c_str(), record, set.sizes[i], 1);
    store->EndUpdate();
    store->SetInt(kScoreName, 0, 1);
  }
  return store;
}

// One integer set plus get on either side; each side checks that it reads
// back what it wrote.
struct SetGetWork {
  static constexpr int kItems = 1;
  const expdata::CLmdbEnv* env = Floor();
  expdata::IShareData* store = Store();
  int64_t bare_value = 0, bare_read = 0, store_value = 0, store_read = 0;

  void RunBare() {
    ++bare_value;
    MDB_val k{sizeof kScoreKey - 1, const_cast<char*>(kScoreKey)};
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env->env(), nullptr, 0, &txn);
    if (BarePut(txn, env->props(), &k, expdata::kKindInt, &bare_value, sizeof bare_value) == 0) {
      mdb_txn_commit(txn);
    } else {
      mdb_txn_abort(txn);
    }
    mdb_txn_begin(env->env(), nullptr, MDB_RDONLY, &txn);
    MDB_val out;
    if (mdb_get(txn, env->props(), &k, &out) == 0 && out.mv_size == 1 + sizeof bare_read) {
      std::memcpy(&bare_read, static_cast<const char*>(out.mv_data) + 1, sizeof bare_read);
    }
    mdb_txn_abort(txn);
    benchmark::DoNotOptimize(bare_read);
  }
  void RunStore() {
    ++store_value;
    store->SetInt(kScoreName, store_value, 1);
    store->GetInt(kScoreName, &store_read, 1);
    benchmark::DoNotOptimize(store_read);
  }
  bool ok() const { return bare_read == bare_value && store_read == store_value; }
};

// The 400 byte records of a publish on either side.
struct BatchWork {
  static constexpr int kItems = kBatch;
  const expdata::CLmdbEnv* env = Floor();
  expdata::IShareData* store = Store();
  const PublishSet& set = Publish();
  uint8_t record[64] = {};
  bool bare_ok = true;

  void RunBare() {
    ++record[0];
    bare_ok &= BareBatch(*env, record);
  }
  void RunStore() {
    ++record[0];
    store->BeginUpdate();
    for (int i = 0; i < kBatch; ++i) {
      store->SetBytes(set.names[i].c_str(), record, set.sizes[i], 1);
    }
    store->EndUpdate();
  }
  bool ok() const { return bare_ok; }
};

// Times one side's work.
template <class Work, bool kStore>
void Measure(benchmark::State& state) {
  Work work;
  for (auto _ : state) kStore ? work.RunStore() : work.RunBare();
  if (!work.ok()) state.SkipWithError("a read did not see its write, or a write failed");
  state.SetItemsProcessed(state.iterations() * Work::kItems);
}

void BM_BareSetGet(benchmark::State& state) { Measure<SetGetWork, false>(state); }
void BM_StoreSetGet(benchmark::State& state) { Measure<SetGetWork, true>(state); }
void BM_BareBatch400(benchmark::State& state) { Measure<BatchWork, false>(state); }
void BM_StoreBatch400(benchmark::State& state) { Measure<BatchWork, true>(state); }

const bool kRegistered = [] {
  const auto round = [](benchmark::internal::Benchmark* b) { b->MinTime(kRoundSeconds); };
  vekbench::AddRounds({{"BM_BareSetGet", BM_BareSetGet, round},
                       {"BM_StoreSetGet", BM_StoreSetGet, round},
                       {"BM_BareBatch400", BM_BareBatch400, round},
                       {"BM_StoreBatch400", BM_StoreBatch400, round}},
                      kRounds);
  return true;
}();

const bool kRatios = [] {
  vekbench::AddRatio("property_set_get", "BM_StoreSetGet", "BM_BareSetGet", 1.5);
  vekbench::AddRatio("property_batch_400", "BM_StoreBatch400", "BM_BareBatch400", 1.3);
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
