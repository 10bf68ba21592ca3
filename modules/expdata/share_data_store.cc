#include "share_data_store.h"

#include <lmdb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "abi/module_export.h"
#include "lmdb_env.h"
#include "platform/runtime_dir.h"
#include "platform/text.h"
#include "property_key.h"
#include "store_log.h"
#include "store_system.h"

namespace expdata {

// The environment as one process sees it. A forked child makes its own and
// leaves its parent's untouched (reachable through `parent`, never closed).
struct ProcessEnv {
  ProcessEnv(uint32_t owner, uint32_t forks, ProcessEnv* from)
      : pid(owner), fork_generation(forks), parent(from) {}

  const uint32_t pid;
  const uint32_t fork_generation;  // ForkGeneration() when made
  ProcessEnv* const parent;
  // Shared while one operation (or a batch's commit) uses `env`; exclusive to
  // (re)open it or change its map size. Never held across a call out of the
  // store: log lines found under it are written after it is released.
  std::shared_mutex lock;
  std::unique_ptr<CLmdbEnv> env;
  // Set when a failure means the environment must be opened again before the
  // next use; `damaged` also means its files are to be removed first.
  std::atomic<bool> reopen{false};
  std::atomic<bool> damaged{false};
  // Set when another process grew the map past this one's (MDB_MAP_RESIZED):
  // the size is adopted under the exclusive lock before the next use.
  std::atomic<bool> adopt_map{false};
  // Monotonic milliseconds of the next stale-reader and vanished-file check.
  std::atomic<int64_t> next_check_ms{0};
};

namespace {

constexpr int64_t kCheckIntervalMs = 1000;
// LMDB's files differ between 32-bit and 64-bit builds (page numbers and
// sizes are size_t): a store made by the other kind reads as damaged and
// would be recreated empty, so on Windows, where both kinds of process run
// side by side, the 64-bit ones keep a store of their own.
#if defined(_WIN64)
constexpr char kFolderName[] = "expdata-x64";
#else
constexpr char kFolderName[] = "expdata";
#endif
// Tries of one operation: a reopen after damage, a map adopted from another
// process and the doublings up to kMaxMapSize each take one.
constexpr int kMaxAttempts = 6;
// Most bytes (names and values) a batch collects before it is dropped whole:
// far above any batch the library writes, and it bounds the memory of a
// batch that is never ended.
constexpr size_t kMaxBatchBytes = size_t{16} << 20;

int64_t NowMs() { return CoarseNowMs(); }

// The text of an LMDB result. On Windows LMDB's own text of a system error
// is formatted into a buffer on its stack and returned dangling, so a system
// error there is shown by its number.
const char* StoreErrorText(int rc) {
#if defined(_WIN32)
  if (rc != 0 && (rc < MDB_KEYEXIST || rc > MDB_LAST_ERRCODE)) {
    thread_local char text[32];
    std::snprintf(text, sizeof(text), "system error %d", rc);
    return text;
  }
#endif
  return mdb_strerror(rc);
}

// One collected write of a batch. Names and values live in the batch's byte
// buffer; a value is stored as in the database (kind byte, then payload).
struct PendingOp {
  enum Kind : uint8_t { kPutProperty, kPutId, kResetProduct } op;
  uint32_t key_offset;
  uint32_t key_size;  // kResetProduct: the prefix "<product>."
  uint32_t value_offset;
  uint32_t value_size;
};

// A growing byte buffer whose new bytes are not zeroed first (a batch
// appends every name and value once, then writes them to LMDB once).
class CByteBuffer {
 public:
  // Room for `n` more bytes at the end; throws std::bad_alloc.
  uint8_t* Append(size_t n) {
    if (size_ + n > capacity_) Grow(size_ + n);
    uint8_t* at = data_.get() + size_;
    size_ += n;
    return at;
  }
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  // Empties the buffer; frees it when it grew past `keep` bytes.
  void Clear(size_t keep) {
    size_ = 0;
    if (capacity_ > keep) {
      data_.reset();
      capacity_ = 0;
    }
  }

 private:
  void Grow(size_t need) {
    const size_t capacity = std::max(need, std::max<size_t>(capacity_ * 2, 4096));
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The writes of one thread's batch, in the order they were made (applied in
// that order at commit, so a later write of a name wins).
class CPendingBatch {
 public:
  // Appends a put; false when the batch would grow past kMaxBatchBytes or
  // memory runs out (the batch is then dropped whole).
  bool Put(PendingOp::Kind op, MDB_val key, ValueKind kind, const void* payload,
           size_t size) noexcept {
    if (bytes_.size() + key.mv_size + 1 + size > kMaxBatchBytes) return false;
    try {
      const uint32_t at = static_cast<uint32_t>(bytes_.size());
      const PendingOp entry{op, at, static_cast<uint32_t>(key.mv_size),
                            static_cast<uint32_t>(at + key.mv_size),
                            static_cast<uint32_t>(1 + size)};
      uint8_t* to = bytes_.Append(key.mv_size + 1 + size);
      std::memcpy(to, key.mv_data, key.mv_size);
      to[key.mv_size] = kind;
      if (size != 0) std::memcpy(to + key.mv_size + 1, payload, size);
      ops_.push_back(entry);
      if (indexed_) IndexAt(ops_.size() - 1);
      return true;
    } catch (...) {
      return false;
    }
  }

  // Appends the removal of every property whose name starts with `prefix`;
  // false as for Put.
  bool Reset(const std::string& prefix) noexcept {
    if (bytes_.size() + prefix.size() > kMaxBatchBytes) return false;
    try {
      const uint32_t at = static_cast<uint32_t>(bytes_.size());
      std::memcpy(bytes_.Append(prefix.size()), prefix.data(), prefix.size());
      ops_.push_back(
          PendingOp{PendingOp::kResetProduct, at, static_cast<uint32_t>(prefix.size()), 0, 0});
      resets_.push_back(static_cast<uint32_t>(ops_.size() - 1));
      return true;
    } catch (...) {
      return false;
    }
  }

  // What the batch says about `key` of the database `op` writes (kPutProperty
  // or kPutId): kFound with *value set (valid until the next write),
  // kRemoved, kUntouched, or kNoMemory when the index cannot be built. The
  // first lookup of a batch indexes it; later writes keep the index current.
  enum FindResult { kFound, kRemoved, kUntouched, kNoMemory };
  FindResult Find(PendingOp::Kind op, MDB_val key, MDB_val* value) noexcept {
    try {
      if (!indexed_) {
        indexed_ = true;
        for (size_t i = 0; i < ops_.size(); ++i) IndexAt(i);
      }
      IndexKey(op, key);
    } catch (...) {
      return kNoMemory;
    }
    auto it = last_put_.find(scratch_);
    const int64_t put = it == last_put_.end() ? -1 : static_cast<int64_t>(it->second);
    if (op == PendingOp::kPutProperty) {
      for (auto r = resets_.rbegin(); r != resets_.rend() && static_cast<int64_t>(*r) > put; ++r) {
        const PendingOp& reset = ops_[*r];
        if (key.mv_size >= reset.key_size &&
            std::memcmp(key.mv_data, bytes_.data() + reset.key_offset, reset.key_size) == 0) {
          return kRemoved;
        }
      }
    }
    if (put < 0) return kUntouched;
    const PendingOp& entry = ops_[static_cast<size_t>(put)];
    *value = MDB_val{entry.value_size, bytes_.data() + entry.value_offset};
    return kFound;
  }

  // Applies every write in `txn`; 0 or the first failure's LMDB result.
  int Apply(MDB_txn* txn, const CLmdbEnv& env) const;

  bool empty() const { return ops_.empty(); }

  // Forgets every write; keeps the buffers for the next batch unless a large
  // batch made them big.
  void Clear() {
    constexpr size_t kKeepBytes = size_t{1} << 20;
    if (ops_.capacity() * sizeof(PendingOp) > kKeepBytes) std::vector<PendingOp>().swap(ops_);
    bytes_.Clear(kKeepBytes);
    ops_.clear();
    resets_.clear();
    last_put_.clear();
    indexed_ = false;
  }

 private:
  // scratch_ := the database byte and the key: the index's key.
  void IndexKey(PendingOp::Kind op, MDB_val key) {
    scratch_.assign(1, static_cast<char>(op));
    scratch_.append(static_cast<const char*>(key.mv_data), key.mv_size);
  }
  void IndexAt(size_t i) {
    const PendingOp& entry = ops_[i];
    if (entry.op == PendingOp::kResetProduct) return;
    IndexKey(entry.op, MDB_val{entry.key_size, bytes_.data() + entry.key_offset});
    last_put_[scratch_] = static_cast<uint32_t>(i);
  }

  std::vector<PendingOp> ops_;
  CByteBuffer bytes_;
  std::vector<uint32_t> resets_;  // positions of the kResetProduct ops
  // The last put of each key, once Find was called in this batch.
  std::unordered_map<std::string, uint32_t> last_put_;
  bool indexed_ = false;
  std::string scratch_;
};

// Removes every property whose name starts with `prefix`.
int DeletePrefix(MDB_txn* txn, MDB_dbi dbi, const void* prefix, size_t prefix_size) {
  MDB_cursor* cursor = nullptr;
  int rc = mdb_cursor_open(txn, dbi, &cursor);
  if (rc != 0) return rc;
  for (;;) {
    MDB_val k{prefix_size, const_cast<void*>(prefix)};
    MDB_val v;
    rc = mdb_cursor_get(cursor, &k, &v, MDB_SET_RANGE);
    if (rc == MDB_NOTFOUND) {
      rc = 0;
      break;
    }
    if (rc != 0) break;
    if (k.mv_size < prefix_size || std::memcmp(k.mv_data, prefix, prefix_size) != 0) break;
    if ((rc = mdb_cursor_del(cursor, 0)) != 0) break;
  }
  mdb_cursor_close(cursor);
  return rc;
}

int CPendingBatch::Apply(MDB_txn* txn, const CLmdbEnv& env) const {
  for (const PendingOp& entry : ops_) {
    const void* key = bytes_.data() + entry.key_offset;
    int rc;
    if (entry.op == PendingOp::kResetProduct) {
      rc = DeletePrefix(txn, env.props(), key, entry.key_size);
    } else {
      MDB_val k{entry.key_size, const_cast<void*>(key)};
      MDB_val v{entry.value_size, const_cast<uint8_t*>(bytes_.data() + entry.value_offset)};
      rc = mdb_put(txn, entry.op == PendingOp::kPutId ? env.ids() : env.props(), &k, &v, 0);
    }
    if (rc != 0) return rc;
  }
  return 0;
}

// The batch of the calling thread. Trivially destructible and constant
// initialised, so that every operation finds it with one TLS lookup and no
// first-use guard; BatchReaper frees the collected writes at thread exit.
struct ThreadBatch {
  ProcessEnv* owner = nullptr;       // null: no batch
  CPendingBatch* pending = nullptr;  // owned; kept for the thread's next batch
  int depth = 0;
  bool failed = false;  // the batch was dropped: the rest of it is dropped too
};

// Both thread-local objects use the static TLS surplus that the loader keeps
// for modules opened later (a few bytes here): no per-thread block is
// allocated on first use, and the leak checker never has to walk the
// dynamic TLS of this module, which it cannot do reliably.
constinit thread_local ThreadBatch t_batch __attribute__((tls_model("initial-exec")));

// A thread that ends inside a batch discards it: a batch that was never
// ended is never published. Armed by the thread's first BeginUpdate.
struct BatchReaper {
  bool armed = false;
  ~BatchReaper() {
    if (!armed) return;
    delete t_batch.pending;
    t_batch = ThreadBatch{};
  }
};

thread_local BatchReaper t_reaper __attribute__((tls_model("initial-exec")));

// The batch of the calling thread in `p`, or null. A batch inherited from the
// parent through fork() is forgotten (it is the parent's to publish).
inline ThreadBatch* OpenBatch(ProcessEnv* p) {
  ThreadBatch& b = t_batch;
  if (b.owner == p) [[likely]]
    return b.depth > 0 ? &b : nullptr;
  if (b.owner != nullptr) {
    if (b.pending != nullptr) b.pending->Clear();
    b.owner = nullptr;
    b.depth = 0;
    b.failed = false;
  }
  return nullptr;
}

void RemoveEnvironmentFiles(const std::string& folder) {
  RemoveFileIfPresent(CLmdbEnv::DataPath(folder));
  RemoveFileIfPresent(CLmdbEnv::LockPath(folder));
}

// (Re)opens p->env under the exclusive lock, or adopts the map size another
// process grew. Damaged files (recorded earlier or found now) are removed and
// the store recreated empty. Lines for the log go to *log.
bool ReopenLocked(ProcessEnv* p, CDeferredLog* log) {
  if (p->env != nullptr && !p->reopen.load()) {
    if (p->adopt_map.exchange(false)) {
      const int rc = p->env->AdoptMapSize();
      if (rc != 0) log->Add("property store map size not adopted (%s)", StoreErrorText(rc));
    }
    if (!p->env->Vanished()) return true;
  }
  p->adopt_map = false;
  const bool wipe = p->damaged.exchange(false);
  const bool had_env = p->env != nullptr;
  FileId old_file;
  if (had_env) old_file = p->env->data_file();
  p->env.reset();
  p->reopen = false;

  std::string folder;
  if (!platform::RuntimeSubdir(kFolderName, &folder)) {
    log->Add("property store: runtime folder unavailable");
    return false;
  }
  COpenLock hold(folder);
  FileId now_file;
  const bool exists = StatFileId(CLmdbEnv::DataPath(folder), &now_file);
  if (wipe && exists && now_file == old_file) {
    // Another process may have recreated it already; only our damaged file goes.
    RemoveEnvironmentFiles(folder);
    log->Add("property store damaged, recreated empty");
  } else if (had_env && !exists) {
    log->Add("property store files vanished, recreated empty");
  }
  std::unique_ptr<CLmdbEnv> env;
  int rc = CLmdbEnv::Open(folder, &env);
  if (IsDamageResult(rc)) {
    log->Add("property store damaged (%s), recreated empty", StoreErrorText(rc));
    RemoveEnvironmentFiles(folder);
    rc = CLmdbEnv::Open(folder, &env);
  }
  if (rc != 0) {
    log->Add("property store cannot be opened (%s)", StoreErrorText(rc));
    return false;
  }
  p->env = std::move(env);
  p->next_check_ms = NowMs() + kCheckIntervalMs;
  return true;
}

// Takes p->lock shared (into *hold) with p->env opened and usable, so an
// operation needs the lock once. `check_files` asks for the vanished check
// now (Init and the commit of a batch); every operation does it, and the
// stale-reader check, once a second, since each check is a system call.
// False, with nothing held, when the store cannot be opened; true with the
// lock held otherwise (p->env is null only when another thread's reopen
// failed in between).
bool LockOpen(ProcessEnv* p, bool check_files, std::shared_lock<std::shared_mutex>* hold) {
  *hold = std::shared_lock<std::shared_mutex>(p->lock);
  if (p->env != nullptr && !p->reopen.load() && !p->adopt_map.load()) {
    const int64_t now = NowMs();
    const bool due = now >= p->next_check_ms.load(std::memory_order_relaxed);
    if (due) {
      p->next_check_ms.store(now + kCheckIntervalMs, std::memory_order_relaxed);
      p->env->ReaderCheck();
    }
    if (!(check_files || due) || !p->env->Vanished()) return true;
  }
  hold->unlock();
  {
    CDeferredLog log;
    std::unique_lock<std::shared_mutex> exclusive(p->lock);
    if (!ReopenLocked(p, &log)) return false;
  }
  hold->lock();
  return true;
}

// After MDB_MAP_FULL: grows this process's map (doubling, up to
// kMaxMapSize), once no transaction of this process is open. False when it
// is as large as it may get.
bool GrowMap(ProcessEnv* p) {
  CDeferredLog log;
  std::unique_lock<std::shared_mutex> exclusive(p->lock);
  if (p->env == nullptr) return true;  // the next try reopens it
  const size_t before = p->env->MapSize();
  // Another process may have grown it already: its size comes first. The
  // recorded size can also be smaller (this process grew the map and its
  // write failed before a commit recorded it): then the size stays.
  if (p->env->AdoptMapSize() == 0 && p->env->MapSize() > before) return true;
  if (p->env->MapSize() < before) p->env->SetMapSize(before);
  if (before >= kMaxMapSize) return false;
  const size_t grown = std::min(kMaxMapSize, before * 2);
  const int rc = p->env->SetMapSize(grown);
  if (rc != 0) {
    log.Add("property store map not grown (%s)", StoreErrorText(rc));
    return false;
  }
  return true;
}

// Records what a failed transaction means; true when the operation is worth
// one more try (on a reopened environment, a map of the new size).
bool NoteFailure(ProcessEnv* p, int rc) {
  if (IsDamageResult(rc)) {
    p->damaged = true;
    p->reopen = true;
    return true;
  }
  switch (rc) {
    case MDB_PANIC:
      p->reopen = true;
      return true;
    case MDB_MAP_RESIZED:
      // Another process grew the map past this one's; adopted under the
      // exclusive lock by the next LockOpen.
      p->adopt_map = true;
      return true;
    case MDB_READERS_FULL: {
      std::shared_lock<std::shared_mutex> hold(p->lock, std::try_to_lock);
      if (hold.owns_lock() && p->env != nullptr) p->env->ReaderCheck();
      return true;
    }
    case MDB_MAP_FULL:
      if (GrowMap(p)) return true;
      LogStoreError("property store full (%s), write dropped", StoreErrorText(rc));
      return false;
    case ENOSPC:
      LogStoreError("property store full (%s), write dropped", StoreErrorText(rc));
      return false;
    default:
      LogStoreError("property store operation failed (%s)", StoreErrorText(rc));
      return false;
  }
}

// `op(txn, env)` in its own committed write transaction, tried again on a
// reopened environment after damage and on a larger map after a full one.
template <class Op>
__attribute__((noinline)) void RunWriteAlone(ProcessEnv* p, Op& op, bool check_files = false) {
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    int rc;
    {
      std::shared_lock<std::shared_mutex> hold;
      if (!LockOpen(p, check_files, &hold)) return;
      if (p->env == nullptr) continue;
      MDB_txn* txn = nullptr;
      rc = mdb_txn_begin(p->env->env(), nullptr, 0, &txn);
      if (rc == 0) {
        rc = op(txn, *p->env);
        if (rc == 0) {
          rc = mdb_txn_commit(txn);
        } else {
          mdb_txn_abort(txn);
        }
      }
    }
    if (rc == 0 || !NoteFailure(p, rc)) return;
  }
}

// Drops the rest of a batch that cannot be kept whole.
__attribute__((noinline)) void FailBatch(ThreadBatch* b) {
  b->failed = true;
  if (b->pending != nullptr) b->pending->Clear();
  LogStoreError("property store batch dropped (over %zu bytes, or out of memory)", kMaxBatchBytes);
}

// Collects one put into the thread's open batch.
inline void BatchPut(ThreadBatch* b, PendingOp::Kind op, MDB_val key, ValueKind kind,
                     const void* payload, size_t size) {
  if (b->failed) return;
  if (!b->pending->Put(op, key, kind, payload, size)) FailBatch(b);
}

// Stores kind byte + payload, written straight into LMDB's page.
inline int Put(MDB_txn* txn, MDB_dbi dbi, MDB_val key, ValueKind kind, const void* payload,
               size_t size) {
  MDB_val v{1 + size, nullptr};
  int rc = mdb_put(txn, dbi, &key, &v, MDB_RESERVE);
  if (rc != 0) return rc;
  static_cast<uint8_t*>(v.mv_data)[0] = kind;
  if (size != 0) std::memcpy(static_cast<uint8_t*>(v.mv_data) + 1, payload, size);
  return 0;
}

// A write of `key` in the database of `op` outside a batch (its own
// transaction).
__attribute__((noinline)) void PutAlone(ProcessEnv* p, PendingOp::Kind op, MDB_val key,
                                        ValueKind kind, const void* payload, size_t size) {
  auto write = [&](MDB_txn* txn, const CLmdbEnv& env) {
    return Put(txn, op == PendingOp::kPutId ? env.ids() : env.props(), key, kind, payload, size);
  };
  RunWriteAlone(p, write);
}

// A write of `key`: collected when the thread's batch is open, else committed.
inline void PutValue(ProcessEnv* p, PendingOp::Kind op, MDB_val key, ValueKind kind,
                     const void* payload, size_t size) {
  if (ThreadBatch* b = OpenBatch(p)) {
    BatchPut(b, op, key, kind, payload, size);
    return;
  }
  PutAlone(p, op, key, kind, payload, size);
}

// Reads `key` of the database of `op` and hands the stored value to
// `take(value)`, which returns 0 or MDB_NOTFOUND: from the thread's batch
// when it wrote or removed the key, else from a read-only snapshot. Returns
// take's result, MDB_NOTFOUND, or another LMDB result on failure.
template <class Take>
int ReadValue(ProcessEnv* p, PendingOp::Kind op, MDB_val key, Take&& take) {
  if (ThreadBatch* b = OpenBatch(p); b != nullptr && !b->failed) {
    MDB_val v;
    switch (b->pending->Find(op, key, &v)) {
      case CPendingBatch::kFound:
        return take(v);
      case CPendingBatch::kRemoved:
        return MDB_NOTFOUND;
      case CPendingBatch::kNoMemory:
        FailBatch(b);
        break;
      case CPendingBatch::kUntouched:
        break;
    }
  }
  int rc = MDB_NOTFOUND;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    {
      std::shared_lock<std::shared_mutex> hold;
      if (!LockOpen(p, false, &hold)) return MDB_NOTFOUND;
      if (p->env == nullptr) continue;
      MDB_txn* txn = nullptr;
      rc = mdb_txn_begin(p->env->env(), nullptr, MDB_RDONLY, &txn);
      if (rc == 0) {
        MDB_val v;
        rc = mdb_get(txn, op == PendingOp::kPutId ? p->env->ids() : p->env->props(), &key, &v);
        // Taken before the transaction ends: LMDB's pointer dies with it.
        if (rc == 0) rc = take(v);
        mdb_txn_abort(txn);
      }
    }
    if (rc == 0 || rc == MDB_NOTFOUND || !NoteFailure(p, rc)) return rc;
  }
  return rc;
}

// The integer of a stored value; false when it is not an integer.
bool ParseInt(const MDB_val& v, int64_t* out) {
  if (v.mv_size != 1 + sizeof(int64_t) || static_cast<const uint8_t*>(v.mv_data)[0] != kKindInt) {
    return false;
  }
  std::memcpy(out, static_cast<const uint8_t*>(v.mv_data) + 1, sizeof(int64_t));
  return true;
}

// The integer stored under `key`; false when absent or not an integer.
bool ReadInt(ProcessEnv* p, PendingOp::Kind op, MDB_val key, int64_t* value) {
  int64_t found = 0;
  const int rc = ReadValue(
      p, op, key, [&](const MDB_val& v) { return ParseInt(v, &found) ? 0 : MDB_NOTFOUND; });
  if (rc != 0) return false;
  *value = found;
  return true;
}

}  // namespace

CShareDataStore* CShareDataStore::Instance() {
  static CShareDataStore* const instance = new CShareDataStore();
  return instance;
}

inline ProcessEnv* CShareDataStore::Current() {
  ProcessEnv* p = current_.load(std::memory_order_acquire);
  const uint32_t forks = ForkGeneration();
  // Without the fork handler every call confirms the process number.
  if (p != nullptr && p->fork_generation == forks && ForkCountingActive()) [[likely]]
    return p;
  return Adopt(p, forks);
}

ProcessEnv* CShareDataStore::Adopt(ProcessEnv* p, uint32_t forks) {
  const uint32_t pid = CurrentProcessNumber();
  if (p != nullptr && p->pid == pid) return p;
  // First use, or first use in a forked child: the parent's state (its
  // environment handle, its lock, which another thread may have held at the
  // fork) is left as it was.
  ProcessEnv* fresh = new ProcessEnv(pid, forks, p);
  if (current_.compare_exchange_strong(p, fresh, std::memory_order_acq_rel)) return fresh;
  delete fresh;
  return p;
}

int32_t CShareDataStore::Init(const char16_t* name, int32_t reserved) {
  // The name is the calling product's key; every product shares one store.
  if (name == nullptr || name[0] == 0 || reserved != 0) return 0;
  ProcessEnv* p = Current();
  std::shared_lock<std::shared_mutex> hold;
  if (!LockOpen(p, true, &hold)) return 0;
  return p->env != nullptr ? 1 : 0;
}

void CShareDataStore::Release() {
  ProcessEnv* p = Current();
  if (ThreadBatch* b = OpenBatch(p)) {
    b->depth = 1;
    EndUpdate();
  }
}

void CShareDataStore::SetIntById(int32_t id, int64_t value) {
  uint32_t id_key = static_cast<uint32_t>(id);
  PutValue(Current(), PendingOp::kPutId, MDB_val{sizeof id_key, &id_key}, kKindInt, &value,
           sizeof value);
}

int32_t CShareDataStore::GetIntById(int32_t id, int64_t* value) {
  if (value == nullptr) return 0;
  uint32_t id_key = static_cast<uint32_t>(id);
  return ReadInt(Current(), PendingOp::kPutId, MDB_val{sizeof id_key, &id_key}, value) ? 1 : 0;
}

void CShareDataStore::SetBytes(const char16_t* name, const void* data, uint32_t size,
                               int32_t /*flag*/) {
  PropertyKey key;
  if (!key.Assign(name) || size > kMaxValueBytes || (data == nullptr && size != 0)) return;
  PutValue(Current(), PendingOp::kPutProperty, key.val(), kKindBytes, data, size);
}

void CShareDataStore::SetInt(const char16_t* name, int64_t value, int32_t /*flag*/) {
  PropertyKey key;
  if (!key.Assign(name)) return;
  PutValue(Current(), PendingOp::kPutProperty, key.val(), kKindInt, &value, sizeof value);
}

void CShareDataStore::SetText(const char16_t* name, const char16_t* text, int32_t /*flag*/) {
  PropertyKey key;
  if (!key.Assign(name) || text == nullptr) return;
  constexpr size_t kMaxUnits = kMaxValueBytes / sizeof(char16_t);
  const size_t units = platform::BoundedLength(text, kMaxUnits);
  if (units >= kMaxUnits) return;  // no room for the terminator: refused, not cut
  // The text was read up to its NUL, so the NUL is stored with it.
  PutValue(Current(), PendingOp::kPutProperty, key.val(), kKindText, text,
           (units + 1) * sizeof(char16_t));
}

int32_t CShareDataStore::GetBytes(const char16_t* name, void* buffer, uint32_t* size,
                                  int32_t /*flag*/) {
  PropertyKey key;
  if (size == nullptr || !key.Assign(name)) return 0;
  const uint32_t capacity = buffer == nullptr ? 0 : *size;
  uint32_t length = 0;
  bool copied = false;
  int rc = ReadValue(Current(), PendingOp::kPutProperty, key.val(), [&](const MDB_val& v) {
    if (v.mv_size < 1 || v.mv_size - 1 > kMaxValueBytes) return MDB_NOTFOUND;
    length = static_cast<uint32_t>(v.mv_size - 1);
    if (buffer != nullptr && length <= capacity) {
      if (length != 0) std::memcpy(buffer, static_cast<const char*>(v.mv_data) + 1, length);
      copied = true;
    }
    return 0;
  });
  if (rc != 0) return 0;
  *size = length;
  return copied ? 1 : 0;
}

int32_t CShareDataStore::GetInt(const char16_t* name, int64_t* value, int32_t /*flag*/) {
  PropertyKey key;
  if (value == nullptr || !key.Assign(name)) return 0;
  return ReadInt(Current(), PendingOp::kPutProperty, key.val(), value) ? 1 : 0;
}

void CShareDataStore::ResetProduct(const char16_t* product) {
  PropertyKey key;
  if (!key.Assign(product) || key.size() >= kMaxNameBytes) return;
  std::string prefix(key.data(), key.size());
  prefix += '.';
  ProcessEnv* p = Current();
  if (ThreadBatch* b = OpenBatch(p)) {
    if (!b->failed && !b->pending->Reset(prefix)) FailBatch(b);
    return;
  }
  auto remove = [&](MDB_txn* txn, const CLmdbEnv& env) {
    return DeletePrefix(txn, env.props(), prefix.data(), prefix.size());
  };
  RunWriteAlone(p, remove);
}

void CShareDataStore::BeginUpdate() {
  ProcessEnv* p = Current();
  if (ThreadBatch* b = OpenBatch(p)) {
    ++b->depth;
    return;
  }
  t_reaper.armed = true;
  ThreadBatch& b = t_batch;
  if (b.pending == nullptr) {
    b.pending = new (std::nothrow) CPendingBatch();
  } else {
    b.pending->Clear();
  }
  b.owner = p;
  b.depth = 1;
  b.failed = b.pending == nullptr;  // out of memory: the batch is dropped
}

void CShareDataStore::EndUpdate() {
  ProcessEnv* p = Current();
  ThreadBatch* b = OpenBatch(p);
  if (b == nullptr || --b->depth > 0) return;
  // The batch is closed before its commit: the commit's own failure paths
  // (a reopen, a larger map) run as for any single write.
  b->owner = nullptr;
  if (!b->failed && !b->pending->empty()) {
    CPendingBatch* pending = b->pending;
    auto commit = [pending](MDB_txn* txn, const CLmdbEnv& env) { return pending->Apply(txn, env); };
    RunWriteAlone(p, commit, true);
  }
  if (b->pending != nullptr) b->pending->Clear();
  b->failed = false;
}

void CShareDataStore::SetLogSink(LogSinkFn sink) { SetStoreLogSink(sink); }

}  // namespace expdata

// The module's export: the process's store object. The two arguments are
// reserved and must be 0.
extern "C" VEK_MODULE_EXPORT expdata::IShareData* CreateShareData(int32_t reserved1,
                                                                  int32_t reserved2) {
  if (reserved1 != 0 || reserved2 != 0) return nullptr;
  return expdata::CShareDataStore::Instance();
}
