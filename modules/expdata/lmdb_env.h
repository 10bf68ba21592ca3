// One opened LMDB environment of the property store: the environment handle,
// its two databases and the identity of its data file.
//
// Layout of the folder (one per user, in the runtime folder):
//   data.mdb, lock.mdb   the LMDB environment
//   open.lock            flock'ed while a process opens or recreates it
// Database "props": key = UTF-8 property name (1..511 bytes), value = one kind
// byte (ValueKind) followed by the payload. Database "ids": key = the 32-bit
// id (MDB_INTEGERKEY), value as in "props".
#pragma once

#include <lmdb.h>

#include <cstdint>
#include <memory>
#include <string>

#include "store_system.h"

namespace expdata {

// The first byte of every stored value.
enum ValueKind : uint8_t {
  kKindInt = 1,    // payload: int64_t, little-endian
  kKindBytes = 2,  // payload: the bytes as given
  kKindText = 3,   // payload: UTF-16 code units, terminating NUL included
};

// Map size a process opens the environment with: generous for a few thousand
// small properties (the file only grows as data is written). A process whose
// write finds the map full doubles it, up to kMaxMapSize; the others adopt the
// larger size when they next find data past their own map.
inline constexpr size_t kMapSize = size_t{32} << 20;
// The largest map any process grows to: still small for a size-capped
// runtime folder; a write past it is dropped as "full".
inline constexpr size_t kMaxMapSize = size_t{128} << 20;

class CLmdbEnv {
 public:
  // Opens, creating when missing, the environment in `folder` with LMDB's
  // default write path and opens both databases; the map starts at the larger
  // of kMapSize and the size recorded in the file. Returns 0 and sets *out,
  // or an LMDB result code or errno with *out untouched.
  static int Open(const std::string& folder, std::unique_ptr<CLmdbEnv>* out);

  CLmdbEnv(const CLmdbEnv&) = delete;
  CLmdbEnv& operator=(const CLmdbEnv&) = delete;
  // Closes the environment unless Abandon() was called.
  ~CLmdbEnv();

  // Leaves the handle open for good: a forked child must not close the
  // environment of its parent (closing would free the parent's reader slots).
  void Abandon() { env_ = nullptr; }

  MDB_env* env() const { return env_; }
  MDB_dbi props() const { return props_; }
  MDB_dbi ids() const { return ids_; }
  const std::string& folder() const { return folder_; }
  FileId data_file() const { return data_file_; }

  // The path of the data file in `folder`.
  static std::string DataPath(const std::string& folder);
  static std::string LockPath(const std::string& folder);

  // True when the data file this environment opened has been removed (with
  // its folder, or replaced by a recreated store or a file renamed over it).
  // One fstat of the open file: a store file merely moved elsewhere, with
  // its folder, still counts as present.
  bool Vanished() const;

  // Frees reader slots left behind by dead processes.
  void ReaderCheck() const;

  // The current map size of this process.
  size_t MapSize() const;
  // Adopts the map size another process recorded (after MDB_MAP_RESIZED).
  // Only while no transaction of this process is open on the environment.
  int AdoptMapSize();
  // Grows the map to `size` (no transaction of this process open).
  int SetMapSize(size_t size);

 private:
  CLmdbEnv() = default;
  // Opens both databases in one transaction: read-only (MDB_NOTFOUND when
  // they do not exist yet) or a write transaction that creates them.
  int OpenDatabases(bool create);

  MDB_env* env_ = nullptr;
  MDB_dbi props_ = 0;
  MDB_dbi ids_ = 0;
  std::string folder_;
  std::string data_path_;  // DataPath(folder_), kept for Vanished()
  FileId data_file_;
};

// True for the LMDB results that mean the files are damaged (the store is
// then recreated empty).
bool IsDamageResult(int rc);

}  // namespace expdata
