#include "lmdb_env.h"

#include <cerrno>

namespace expdata {

int CLmdbEnv::Open(const std::string& folder, std::unique_ptr<CLmdbEnv>* out) {
  std::unique_ptr<CLmdbEnv> opened(new CLmdbEnv());
  opened->folder_ = folder;
  opened->data_path_ = DataPath(folder);
  int rc = mdb_env_create(&opened->env_);
  if (rc != 0) {
    opened->env_ = nullptr;
    return rc;
  }
  if ((rc = mdb_env_set_mapsize(opened->env_, kMapSize)) != 0) return rc;
  if ((rc = mdb_env_set_maxdbs(opened->env_, 2)) != 0) return rc;
  // MDB_NOTLS: read transactions are not tied to threads. MDB_NOSYNC: the
  // runtime folder is volatile storage; a crashed process loses nothing
  // because its writes are in the shared page cache, and durability across a
  // power failure is not wanted for a folder that is emptied at logout.
  // Never MDB_WRITEMAP: every process of the suite maps this file, and with
  // LMDB's default write path the map is read-only, so a stray write in any
  // of them faults in that process instead of corrupting the store (and a
  // full file system fails a write instead of raising SIGBUS). Nothing else
  // in the module sets environment flags.
  rc = mdb_env_open(opened->env_, folder.c_str(), MDB_NOTLS | MDB_NOSYNC, 0600);
  if (rc != 0) return rc;
  // A map another process grew is taken over at once (LMDB otherwise keeps
  // the size set above, as long as the data fits).
  if ((rc = opened->AdoptMapSize()) != 0) return rc;
  if (opened->MapSize() < kMapSize && (rc = opened->SetMapSize(kMapSize)) != 0) return rc;
  // Slots of processes that died while reading would otherwise stay taken.
  int dead = 0;
  mdb_reader_check(opened->env_, &dead);

  // Existing databases are opened in a read transaction, so opening never
  // waits for another process's open batch; only a new store needs a write.
  rc = opened->OpenDatabases(false);
  if (rc == MDB_NOTFOUND) rc = opened->OpenDatabases(true);
  if (rc != 0) return rc;
  if (!StatFileId(opened->data_path_, &opened->data_file_)) return ENOENT;
  *out = std::move(opened);
  return 0;
}

int CLmdbEnv::OpenDatabases(bool create) {
  MDB_txn* txn = nullptr;
  int rc = mdb_txn_begin(env_, nullptr, create ? 0 : MDB_RDONLY, &txn);
  if (rc != 0) return rc;
  const unsigned flags = create ? MDB_CREATE : 0;
  rc = mdb_dbi_open(txn, "props", flags, &props_);
  if (rc == 0) rc = mdb_dbi_open(txn, "ids", flags | MDB_INTEGERKEY, &ids_);
  if (rc != 0) {
    mdb_txn_abort(txn);
    return rc;
  }
  // Committing keeps the handles (also for a read transaction).
  return mdb_txn_commit(txn);
}

CLmdbEnv::~CLmdbEnv() {
  if (env_ != nullptr) mdb_env_close(env_);
}

std::string CLmdbEnv::DataPath(const std::string& folder) { return folder + "/data.mdb"; }

std::string CLmdbEnv::LockPath(const std::string& folder) { return folder + "/lock.mdb"; }

bool CLmdbEnv::Vanished() const {
  // The open descriptor answers without a path lookup: removing the file
  // (with its folder, or to recreate the store, also by renaming another
  // file over it) leaves it with no link.
  mdb_filehandle_t fd{};
  const int unlinked = mdb_env_get_fd(env_, &fd) == 0 ? OpenFileUnlinked(fd) : -1;
  if (unlinked < 0) {
    FileId now;
    return !StatFileId(data_path_, &now) || !(now == data_file_);
  }
  return unlinked == 1;
}

void CLmdbEnv::ReaderCheck() const {
  int dead = 0;
  mdb_reader_check(env_, &dead);
}

size_t CLmdbEnv::MapSize() const {
  MDB_envinfo info;
  if (mdb_env_info(env_, &info) != 0) return 0;
  return info.me_mapsize;
}

int CLmdbEnv::AdoptMapSize() { return mdb_env_set_mapsize(env_, 0); }

int CLmdbEnv::SetMapSize(size_t size) { return mdb_env_set_mapsize(env_, size); }

bool IsDamageResult(int rc) {
  return rc == MDB_INVALID || rc == MDB_VERSION_MISMATCH || rc == MDB_CORRUPTED ||
         rc == MDB_PAGE_NOTFOUND || rc == MDB_INCOMPATIBLE;
}

}  // namespace expdata
