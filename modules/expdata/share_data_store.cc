#include "share_data_store.h"

#include <fcntl.h>
#include <lmdb.h>
#include <pthread.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "lmdb_env.h"
#include "platform/runtime_dir.h"
#include "platform/text.h"
#include "property_key.h"
#include "store_log.h"

namespace expdata {

// The environment as one process sees it. A forked child makes its own and
// leaves its parent's untouched (reachable through `parent`, never closed).
struct ProcessEnv {
  ProcessEnv(pid_t owner, uint32_t forks, ProcessEnv* from)
      : pid(owner), fork_generation(forks), parent(from) {}

  const pid_t pid;
  const uint32_t fork_generation;  // g_fork_generation when made
  ProcessEnv* const parent;
  // Shared while an operation or a batch uses `env`; exclusive to (re)open it.
  std::shared_mutex lock;
  std::unique_ptr<CLmdbEnv> env;
  // Set when a failure means the environment must be opened again before the
  // next use; `damaged` also means its files are to be removed first.
  std::atomic<bool> reopen{false};
  std::atomic<bool> damaged{false};
  // Monotonic milliseconds of the next stale-reader and vanished-file check.
  std::atomic<int64_t> next_check_ms{0};
};

namespace {

// Counts the forks this process came through, so the hot path finds out
// without a getpid() system call that the process changed; the change itself
// is then confirmed with getpid().
std::atomic<uint32_t> g_fork_generation{0};
void CountFork() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }
const int kForkHandler = pthread_atfork(nullptr, nullptr, &CountFork);

constexpr int64_t kCheckIntervalMs = 1000;
constexpr char kFolderName[] = "expdata";

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The batch of the calling thread. Trivially destructible and constant
// initialised, so that every operation finds it with one TLS lookup and no
// first-use guard; BatchReaper does the cleanup at thread exit.
struct ThreadBatch {
  ProcessEnv* owner = nullptr;  // null: no batch
  MDB_txn* txn = nullptr;       // null when the batch failed
  int depth = 0;
  bool holds_lock = false;
};

constinit thread_local ThreadBatch t_batch;

// A thread that ends inside a batch aborts it: a batch that was never ended
// is never published. Armed by the thread's first BeginUpdate.
struct BatchReaper {
  bool armed = false;
  ~BatchReaper() {
    ThreadBatch& b = t_batch;
    if (!armed || b.owner == nullptr || b.owner->pid != getpid()) return;
    if (b.txn != nullptr) mdb_txn_abort(b.txn);
    if (b.holds_lock) b.owner->lock.unlock_shared();
  }
};

thread_local BatchReaper t_reaper;

// Gives up the shared lock of a batch whose transaction is gone, so the rest
// of the batch (whose writes are dropped) never blocks a reopen.
void DropBatchLock(ProcessEnv* p, ThreadBatch* b) {
  if (b->holds_lock) p->lock.unlock_shared();
  b->holds_lock = false;
}

// The batch of the calling thread in `p`, or null. A batch inherited from the
// parent through fork() is forgotten (its transaction belongs to the parent).
inline ThreadBatch* OpenBatch(ProcessEnv* p) {
  ThreadBatch& b = t_batch;
  if (b.owner == p) [[likely]]
    return b.depth > 0 ? &b : nullptr;
  if (b.owner != nullptr) b = ThreadBatch{};
  return nullptr;
}

// flock on the folder's open.lock while one process opens or recreates the
// environment, so two processes never remove each other's fresh files.
class COpenLock {
 public:
  explicit COpenLock(const std::string& folder) {
    fd_ = ::open((folder + "/open.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~COpenLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  COpenLock(const COpenLock&) = delete;
  COpenLock& operator=(const COpenLock&) = delete;

 private:
  int fd_ = -1;
};

void RemoveEnvironmentFiles(const std::string& folder) {
  ::unlink(CLmdbEnv::DataPath(folder).c_str());
  ::unlink(CLmdbEnv::LockPath(folder).c_str());
}

// (Re)opens p->env under the exclusive lock. Damaged files (recorded earlier
// or found now) are removed and the store recreated empty.
bool ReopenLocked(ProcessEnv* p) {
  if (p->env != nullptr && !p->reopen.load() && !p->env->Vanished()) return true;
  const bool wipe = p->damaged.exchange(false);
  const bool had_env = p->env != nullptr;
  FileId old_file;
  if (had_env) old_file = p->env->data_file();
  p->env.reset();
  p->reopen = false;

  std::string folder;
  if (!platform::RuntimeSubdir(kFolderName, &folder)) {
    LogStoreError("property store: runtime folder unavailable");
    return false;
  }
  COpenLock hold(folder);
  FileId now_file;
  const bool exists = StatFileId(CLmdbEnv::DataPath(folder), &now_file);
  if (wipe && exists && now_file == old_file) {
    // Another process may have recreated it already; only our damaged file goes.
    RemoveEnvironmentFiles(folder);
    LogStoreError("property store damaged, recreated empty");
  } else if (had_env && !exists) {
    LogStoreError("property store files vanished, recreated empty");
  }
  std::unique_ptr<CLmdbEnv> env;
  int rc = CLmdbEnv::Open(folder, &env);
  if (IsDamageResult(rc)) {
    LogStoreError("property store damaged (%s), recreated empty", mdb_strerror(rc));
    RemoveEnvironmentFiles(folder);
    rc = CLmdbEnv::Open(folder, &env);
  }
  if (rc != 0) {
    LogStoreError("property store cannot be opened (%s)", mdb_strerror(rc));
    return false;
  }
  p->env = std::move(env);
  p->next_check_ms = NowMs() + kCheckIntervalMs;
  return true;
}

// Takes p->lock shared (into *hold) with p->env opened and usable, so an
// operation needs the lock once. `check_files` asks for the vanished check
// now (Init and the start of a batch); every operation does it, and the
// stale-reader check, once a second, since each check is a system call.
// False, with nothing held, when the store cannot be opened; true with the
// lock held otherwise (p->env is null only when another thread's reopen
// failed in between).
bool LockOpen(ProcessEnv* p, bool check_files, std::shared_lock<std::shared_mutex>* hold) {
  *hold = std::shared_lock<std::shared_mutex>(p->lock);
  if (p->env != nullptr && !p->reopen.load()) {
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
    std::unique_lock<std::shared_mutex> exclusive(p->lock);
    if (!ReopenLocked(p)) return false;
  }
  hold->lock();
  return true;
}

// Records what a failed transaction means; true when the operation is worth
// one more try on a reopened environment.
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
    case MDB_READERS_FULL: {
      std::shared_lock<std::shared_mutex> hold(p->lock, std::try_to_lock);
      if (hold.owns_lock() && p->env != nullptr) p->env->ReaderCheck();
      return true;
    }
    case MDB_MAP_FULL:
    case ENOSPC:
      LogStoreError("property store full (%s), write dropped", mdb_strerror(rc));
      return false;
    default:
      LogStoreError("property store operation failed (%s)", mdb_strerror(rc));
      return false;
  }
}

// LMDB leaves a write transaction unusable after a failed put: the batch is
// dropped whole.
__attribute__((noinline)) void FailBatch(ProcessEnv* p, ThreadBatch* b, int rc) {
  mdb_txn_abort(b->txn);
  b->txn = nullptr;
  DropBatchLock(p, b);
  NoteFailure(p, rc);
}

// RunWrite outside a batch: `op` in its own committed transaction, tried
// again once on a reopened environment after damage.
template <class Op>
__attribute__((noinline)) void RunWriteAlone(ProcessEnv* p, Op& op) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int rc;
    {
      std::shared_lock<std::shared_mutex> hold;
      if (!LockOpen(p, false, &hold)) return;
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

// Runs `op(txn, env)` as a write: inside the thread's batch when one is open,
// else as its own committed transaction.
template <class Op>
inline void RunWrite(ProcessEnv* p, Op&& op) {
  if (ThreadBatch* b = OpenBatch(p)) {
    if (b->txn == nullptr) return;  // the batch failed: the rest of it is dropped too
    const int rc = op(b->txn, *p->env);
    if (rc != 0) FailBatch(p, b, rc);
    return;
  }
  RunWriteAlone(p, op);
}

// Runs `op(txn, env)` as a read: in the thread's batch (which sees its own
// writes) or in a read-only snapshot. Returns op's result (0 or MDB_NOTFOUND)
// or another LMDB result on failure.
template <class Op>
int RunRead(ProcessEnv* p, Op&& op) {
  if (ThreadBatch* b = OpenBatch(p); b != nullptr && b->txn != nullptr) {
    return op(b->txn, *p->env);
  }
  int rc = MDB_NOTFOUND;
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      std::shared_lock<std::shared_mutex> hold;
      if (!LockOpen(p, false, &hold)) return MDB_NOTFOUND;
      if (p->env == nullptr) continue;
      MDB_txn* txn = nullptr;
      rc = mdb_txn_begin(p->env->env(), nullptr, MDB_RDONLY, &txn);
      if (rc == 0) {
        rc = op(txn, *p->env);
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

// A property write outside a batch (its own transaction).
__attribute__((noinline)) void PutPropertyAlone(ProcessEnv* p, PropertyKey* key, ValueKind kind,
                                                const void* payload, size_t size) {
  auto op = [&](MDB_txn* txn, const CLmdbEnv& env) {
    return Put(txn, env.props(), key->val(), kind, payload, size);
  };
  RunWriteAlone(p, op);
}

// RunWrite for one property, spelled out so that a write inside a batch
// builds no closure for the path it does not take.
inline void PutProperty(ProcessEnv* p, PropertyKey* key, ValueKind kind, const void* payload,
                        size_t size) {
  if (ThreadBatch* b = OpenBatch(p)) {
    if (b->txn == nullptr) return;  // the batch failed: the rest of it is dropped too
    const int rc = Put(b->txn, p->env->props(), key->val(), kind, payload, size);
    if (rc != 0) FailBatch(p, b, rc);
    return;
  }
  PutPropertyAlone(p, key, kind, payload, size);
}

}  // namespace

CShareDataStore* CShareDataStore::Instance() {
  static CShareDataStore* const instance = new CShareDataStore();
  return instance;
}

inline ProcessEnv* CShareDataStore::Current() {
  ProcessEnv* p = current_.load(std::memory_order_acquire);
  const uint32_t forks = g_fork_generation.load(std::memory_order_relaxed);
  // Without the fork handler every call confirms the process with getpid().
  if (p != nullptr && p->fork_generation == forks && kForkHandler == 0) [[likely]]
    return p;
  return Adopt(p, forks);
}

ProcessEnv* CShareDataStore::Adopt(ProcessEnv* p, uint32_t forks) {
  const pid_t pid = getpid();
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
  if (ThreadBatch* b = OpenBatch(p)) return b->txn != nullptr ? 1 : 0;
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
  RunWrite(Current(), [&](MDB_txn* txn, const CLmdbEnv& env) {
    return Put(txn, env.ids(), MDB_val{sizeof id_key, &id_key}, kKindInt, &value, sizeof value);
  });
}

int32_t CShareDataStore::GetIntById(int32_t id, int64_t* value) {
  if (value == nullptr) return 0;
  uint32_t id_key = static_cast<uint32_t>(id);
  int64_t found = 0;
  int rc = RunRead(Current(), [&](MDB_txn* txn, const CLmdbEnv& env) {
    MDB_val k{sizeof id_key, &id_key};
    MDB_val v;
    int r = mdb_get(txn, env.ids(), &k, &v);
    if (r == 0 && !ParseInt(v, &found)) r = MDB_NOTFOUND;
    return r;
  });
  if (rc != 0) return 0;
  *value = found;
  return 1;
}

void CShareDataStore::SetBytes(const char16_t* name, const void* data, uint32_t size,
                               int32_t /*flag*/) {
  PropertyKey key;
  if (!key.Assign(name) || size > kMaxValueBytes || (data == nullptr && size != 0)) return;
  PutProperty(Current(), &key, kKindBytes, data, size);
}

void CShareDataStore::SetInt(const char16_t* name, int64_t value, int32_t /*flag*/) {
  PropertyKey key;
  if (!key.Assign(name)) return;
  PutProperty(Current(), &key, kKindInt, &value, sizeof value);
}

void CShareDataStore::SetText(const char16_t* name, const char16_t* text, int32_t /*flag*/) {
  PropertyKey key;
  if (!key.Assign(name) || text == nullptr) return;
  constexpr size_t kMaxUnits = kMaxValueBytes / sizeof(char16_t);
  const size_t units = platform::BoundedLength(text, kMaxUnits);
  if (units >= kMaxUnits) return;  // no room for the terminator: refused, not cut
  // The text was read up to its NUL, so the NUL is stored with it.
  PutProperty(Current(), &key, kKindText, text, (units + 1) * sizeof(char16_t));
}

int32_t CShareDataStore::GetBytes(const char16_t* name, void* buffer, uint32_t* size,
                                  int32_t /*flag*/) {
  PropertyKey key;
  if (size == nullptr || !key.Assign(name)) return 0;
  const uint32_t capacity = buffer == nullptr ? 0 : *size;
  uint32_t length = 0;
  bool copied = false;
  int rc = RunRead(Current(), [&](MDB_txn* txn, const CLmdbEnv& env) {
    MDB_val k = key.val();
    MDB_val v;
    int r = mdb_get(txn, env.props(), &k, &v);
    if (r != 0) return r;
    if (v.mv_size < 1 || v.mv_size - 1 > kMaxValueBytes) return MDB_NOTFOUND;
    length = static_cast<uint32_t>(v.mv_size - 1);
    // Copied out before the transaction ends: LMDB's pointer dies with it.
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
  int64_t found = 0;
  int rc = RunRead(Current(), [&](MDB_txn* txn, const CLmdbEnv& env) {
    MDB_val k = key.val();
    MDB_val v;
    int r = mdb_get(txn, env.props(), &k, &v);
    if (r == 0 && !ParseInt(v, &found)) r = MDB_NOTFOUND;
    return r;
  });
  if (rc != 0) return 0;
  *value = found;
  return 1;
}

void CShareDataStore::ResetProduct(const char16_t* product) {
  PropertyKey key;
  if (!key.Assign(product) || key.size() >= kMaxNameBytes) return;
  std::string prefix(key.data(), key.size());
  prefix += '.';
  RunWrite(Current(), [&](MDB_txn* txn, const CLmdbEnv& env) {
    MDB_cursor* cursor = nullptr;
    int rc = mdb_cursor_open(txn, env.props(), &cursor);
    if (rc != 0) return rc;
    for (;;) {
      MDB_val k{prefix.size(), prefix.data()};
      MDB_val v;
      rc = mdb_cursor_get(cursor, &k, &v, MDB_SET_RANGE);
      if (rc == MDB_NOTFOUND) {
        rc = 0;
        break;
      }
      if (rc != 0) break;
      if (k.mv_size < prefix.size() || std::memcmp(k.mv_data, prefix.data(), prefix.size()) != 0) {
        break;
      }
      if ((rc = mdb_cursor_del(cursor, 0)) != 0) break;
    }
    mdb_cursor_close(cursor);
    return rc;
  });
}

void CShareDataStore::BeginUpdate() {
  ProcessEnv* p = Current();
  if (ThreadBatch* b = OpenBatch(p)) {
    ++b->depth;
    return;
  }
  t_reaper.armed = true;
  ThreadBatch& b = t_batch;
  b.owner = p;
  b.depth = 1;
  b.txn = nullptr;
  b.holds_lock = false;
  // The shared lock stays held until EndUpdate, so the environment is not
  // reopened under the open transaction.
  std::shared_lock<std::shared_mutex> hold;
  if (!LockOpen(p, true, &hold)) return;
  hold.release();
  b.holds_lock = true;
  int rc = p->env == nullptr ? EINVAL : mdb_txn_begin(p->env->env(), nullptr, 0, &b.txn);
  if (rc != 0) {
    b.txn = nullptr;
    DropBatchLock(p, &b);
    NoteFailure(p, rc);
  }
}

void CShareDataStore::EndUpdate() {
  ProcessEnv* p = Current();
  ThreadBatch* b = OpenBatch(p);
  if (b == nullptr || --b->depth > 0) return;
  int rc = 0;
  if (b->txn != nullptr) rc = mdb_txn_commit(b->txn);
  b->txn = nullptr;
  DropBatchLock(p, b);
  b->owner = nullptr;
  if (rc != 0) NoteFailure(p, rc);
}

}  // namespace expdata

// The module's export: the process's store object. The two arguments are
// reserved and must be 0.
extern "C" __attribute__((visibility("default"))) expdata::IShareData* CreateShareData(
    int32_t reserved1, int32_t reserved2) {
  if (reserved1 != 0 || reserved2 != 0) return nullptr;
  return expdata::CShareDataStore::Instance();
}
