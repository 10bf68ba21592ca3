// What the property store needs from the operating system beyond LMDB:
// file identities, the folder's open lock, a coarse clock and the process
// number. One implementation per system (store_system_posix.cc,
// store_system_win32.cc).
#pragma once

#include <lmdb.h>

#include <cstdint>
#include <string>

namespace expdata {

// The identity of a file: device and inode (volume serial number and file
// index on Windows).
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The identity of the file at `path`; false when it cannot be read.
bool StatFileId(const std::string& path, FileId* id);

// Whether the open file `handle` has lost its last name (removed, or another
// file renamed over it): 1 when it has, 0 when not, -1 when unknown.
int OpenFileUnlinked(mdb_filehandle_t handle);

// Removes the file at `path` when it can; errors are ignored.
void RemoveFileIfPresent(const std::string& path);

// Milliseconds of a monotonic clock with a coarse (a few ms) resolution.
int64_t CoarseNowMs();

// The number of the calling process.
uint32_t CurrentProcessNumber();

// The number of forks this process came through, counted by a fork handler;
// ForkCountingActive() is false when none could be installed (or the system
// has no fork), and callers then check CurrentProcessNumber() every time.
uint32_t ForkGeneration();
bool ForkCountingActive();

// An exclusive lock on the file `open.lock` of a folder, held while one
// process opens or recreates the environment there, so two processes never
// remove each other's fresh files. Freed on destruction and when the process
// dies.
class COpenLock {
 public:
  explicit COpenLock(const std::string& folder);
  ~COpenLock();
  COpenLock(const COpenLock&) = delete;
  COpenLock& operator=(const COpenLock&) = delete;

 private:
  intptr_t handle_ = -1;
};

}  // namespace expdata
