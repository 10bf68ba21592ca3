/*
 * Answers the store's questions to the system with POSIX calls: file identity, link count, coarse
 * time, process number and a flock on the folder's lock file. A fork handler registered during
 * static initialization feeds the counter that ForkGeneration reads.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "store_system.h"

namespace expdata {
namespace {

// Counts the forks this process came through, so the store's hot path finds
// out without a getpid() system call that the process changed.
std::atomic<uint32_t> g_fork_generation{0};
// Registered as the child handler, so the parent's count stays put: from 0, a child sees 1 and its
// own child 2.
void CountFork() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }
const int kForkHandler = pthread_atfork(nullptr, nullptr, &CountFork);

}  // namespace

bool StatFileId(const std::string& path, FileId* id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  id->device = st.st_dev;
  id->inode = st.st_ino;
  return true;
}

int OpenFileUnlinked(mdb_filehandle_t handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return -1;
  return st.st_nlink == 0 ? 1 : 0;
}

void RemoveFileIfPresent(const std::string& path) { ::unlink(path.c_str()); }

int64_t CoarseNowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t CurrentProcessNumber() { return static_cast<uint32_t>(getpid()); }

uint32_t ForkGeneration() { return g_fork_generation.load(std::memory_order_relaxed); }

bool ForkCountingActive() { return kForkHandler == 0; }

COpenLock::COpenLock(const std::string& folder) {
  const int fd = ::open((folder + "/open.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::flock(fd, LOCK_EX);
  handle_ = fd;
}

COpenLock::~COpenLock() {
  // Closing keeps the file: if it were unlinked, a waiter and a newcomer could lock two different
  // inodes.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace expdata
