#include "platform/named_objects.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "platform/runtime_dir.h"
#include "platform/scoped_fd.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr size_t kMaxNameBytes = 255;

// The file of a named object, or false when the name is refused or the
// objects folder is not usable.
bool ObjectPath(std::u16string_view name, std::string* path) {
  if (name.empty() || name.find(u'/') != std::u16string_view::npos ||
      name.find(u'\0') != std::u16string_view::npos || name == u"." || name == u"..") {
    return false;
  }
  std::string file = Utf16ToUtf8(name);
  if (file.size() > kMaxNameBytes) return false;
  std::string dir;
  if (!RuntimeSubdir("objects", &dir)) return false;
  *path = dir + "/" + file;
  return true;
}

// Non-blocking, so a FIFO under an object's name cannot stall the opener.
int OpenObjectFile(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int FlockRetry(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// True when `fd` is still the file at `path` (not unlinked or replaced).
bool StillLinked(int fd, const std::string& path) {
  struct stat by_fd, by_path;
  if (fstat(fd, &by_fd) != 0 || stat(path.c_str(), &by_path) != 0) return false;
  return by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
}

}  // namespace

// --- NamedEvent ---------------------------------------------------------

NamedEvent::NamedEvent(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), owner_pid_(getpid()) {}

std::unique_ptr<NamedEvent> NamedEvent::Create(std::u16string_view name) {
  std::string path;
  if (!ObjectPath(name, &path)) return nullptr;
  // A releasing holder may unlink the file between our open and our lock;
  // then the lock sits on a file nobody else can find, so try again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = OpenObjectFile(path, O_RDWR | O_CREAT);
    if (fd < 0) return nullptr;
    if (FlockRetry(fd, LOCK_SH) != 0) {
      close(fd);
      return nullptr;
    }
    if (StillLinked(fd, path)) return std::unique_ptr<NamedEvent>(new NamedEvent(fd, path));
    close(fd);
  }
  return nullptr;
}

bool NamedEvent::Exists(std::u16string_view name) {
  std::string path;
  if (!ObjectPath(name, &path)) return false;
  int fd = OpenObjectFile(path, O_RDONLY);
  if (fd < 0) return false;
  // A holder keeps a shared lock, so an exclusive one is refused while any
  // holder lives; a crashed holder's lock went with it.
  bool held = FlockRetry(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

NamedEvent::~NamedEvent() {
  // The last holder removes the file; the exclusive lock keeps a joining
  // holder out until it is gone, and a joiner re-checks the link. A forked
  // child's descriptor shares the parent's lock, which converting it would
  // change: the child only closes it.
  if (owner_pid_ == getpid() && FlockRetry(fd_, LOCK_EX | LOCK_NB) == 0 &&
      StillLinked(fd_, path_)) {
    unlink(path_.c_str());
  }
  close(fd_);
}

// --- NamedMutex ---------------------------------------------------------

NamedMutex::NamedMutex(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), owner_pid_(getpid()) {}

std::unique_ptr<NamedMutex> NamedMutex::Open(std::u16string_view name) {
  std::string path;
  if (!ObjectPath(name, &path)) return nullptr;
  int fd = OpenObjectFile(path, O_RDWR | O_CREAT);
  if (fd < 0) return nullptr;
  return std::unique_ptr<NamedMutex>(new NamedMutex(fd, std::move(path)));
}

NamedMutex::~NamedMutex() {
  if (owner_pid_ == getpid()) Unlock();
  close(fd_);
}

bool NamedMutex::Lock(int timeout_ms) {
  if (held_) return true;
  if (timeout_ms < 0) {
    held_ = FlockRetry(fd_, LOCK_EX) == 0;
    return held_;
  }
  // flock has no time limit of its own: poll, backing off to a few
  // milliseconds between attempts.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (FlockRetry(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    }
    if (errno != EWOULDBLOCK) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    std::this_thread::sleep_for(std::min(pause, left));
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

void NamedMutex::Unlock() {
  if (!held_) return;
  FlockRetry(fd_, LOCK_UN);
  held_ = false;
}

bool NamedMutex::StillNamed() const { return StillLinked(fd_, path_); }

// --- FileMapping --------------------------------------------------------
//
// A mapping lives as long as a holder does, as on the system it stands in
// for: every holder keeps a shared flock on the file, and the holder that
// closes last (its non-blocking exclusive lock succeeds) unlinks it. An
// opener that waited for its shared lock while a closer unlinked the file
// finds the name no longer leads to its file and starts again. A file that
// nobody holds (its holders died without closing) is removed by the next
// opener, so it never shows a stale catalogue. A new mapping is made as an
// unnamed file, locked and sized before its name appears, so no opener ever
// sees it half made.

FileMapping::FileMapping(uint8_t* data, size_t size, int fd, std::string path)
    : data_(data), size_(size), fd_(fd), path_(std::move(path)), owner_pid_(getpid()) {}

namespace {

// Drops a holder's shared lock and descriptor; the last holder unlinks the
// file first. A failed non-blocking conversion still drops the shared lock,
// which is what releasing wants anyway.
void ReleaseHold(int fd, const std::string& path) {
  if (FlockRetry(fd, LOCK_EX | LOCK_NB) == 0 && StillLinked(fd, path)) unlink(path.c_str());
  close(fd);
}

enum class JoinResult { kJoined, kGone, kFailed };

// Makes this descriptor of an existing file one of its holders. kGone when
// the file was unlinked or replaced meanwhile, or had no live holder (it is
// then removed): the caller looks the name up again. Closes fd unless joined.
JoinResult Join(int fd, const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return JoinResult::kFailed;
  }
  if (FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
    // No holder: what is left of a mapping whose holders all died.
    if (StillLinked(fd, path)) unlink(path.c_str());
    close(fd);
    return JoinResult::kGone;
  }
  if (errno != EWOULDBLOCK || FlockRetry(fd, LOCK_SH) != 0) {
    close(fd);
    return JoinResult::kFailed;
  }
  if (!StillLinked(fd, path)) {
    close(fd);
    return JoinResult::kGone;
  }
  return JoinResult::kJoined;
}

// Grows the file to `size` bytes, reserving the blocks now: on a full tmpfs
// a sparse file would fault (SIGBUS) at the first write into the mapping
// instead of failing here. Returns 0 or an errno value.
int Reserve(int fd, size_t size) {
  int rc = posix_fallocate(fd, 0, static_cast<off_t>(size));
  if (rc == EOPNOTSUPP || rc == EINVAL) rc = ftruncate(fd, static_cast<off_t>(size)) ? errno : 0;
  return rc;
}

enum class MakeResult { kMade, kExists, kFailed };

// Makes a new mapping file of `size` zero bytes under `path`, held by *fd.
MakeResult Make(const std::string& path, size_t size, int* fd) {
  const std::string dir = path.substr(0, path.rfind('/'));
  int raw;
  do {
    raw = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw >= 0) {
    ScopedFd file(raw);
    if (FlockRetry(file.get(), LOCK_SH) != 0 || Reserve(file.get(), size) != 0) {
      return MakeResult::kFailed;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      *fd = file.release();
      return MakeResult::kMade;
    }
    if (errno == EEXIST) return MakeResult::kExists;
    if (errno != ENOENT) return MakeResult::kFailed;
    // No /proc: made by name below.
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return MakeResult::kFailed;
  }
  // A file system without unnamed files: create by name, then lock. An
  // opener that comes in between takes the file for an unheld leftover and
  // removes it; the link check below then sends us round again.
  raw = OpenObjectFile(path, O_RDWR | O_CREAT | O_EXCL);
  if (raw < 0) return errno == EEXIST ? MakeResult::kExists : MakeResult::kFailed;
  ScopedFd file(raw);
  if (FlockRetry(file.get(), LOCK_SH) != 0) return MakeResult::kFailed;
  if (!StillLinked(file.get(), path)) return MakeResult::kExists;
  if (Reserve(file.get(), size) != 0) {
    ReleaseHold(file.release(), path);
    return MakeResult::kFailed;
  }
  *fd = file.release();
  return MakeResult::kMade;
}

// Maps `size` bytes of `fd` shared; null on failure.
uint8_t* MapShared(int fd, size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

// Attempts of one open: each that finds the name gone or replaced starts
// again, and every round but a pathological race ends in a result.
constexpr int kOpenAttempts = 64;

}  // namespace

std::unique_ptr<FileMapping> FileMapping::Create(std::u16string_view name, size_t size,
                                                 bool* created) {
  if (created != nullptr) *created = false;
  std::string path;
  if (size == 0 || !ObjectPath(name, &path)) return nullptr;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = OpenObjectFile(path, O_RDWR);
    bool made = false;
    if (fd >= 0) {
      const JoinResult joined = Join(fd, path);
      if (joined == JoinResult::kGone) continue;
      if (joined == JoinResult::kFailed) return nullptr;
      struct stat st;
      if (fstat(fd, &st) != 0 ||
          (static_cast<uint64_t>(st.st_size) < size && Reserve(fd, size) != 0)) {
        ReleaseHold(fd, path);
        return nullptr;
      }
    } else {
      if (errno != ENOENT) return nullptr;
      const MakeResult result = Make(path, size, &fd);
      if (result == MakeResult::kExists) continue;
      if (result == MakeResult::kFailed) return nullptr;
      made = true;
    }
    uint8_t* data = MapShared(fd, size);
    if (data == nullptr) {
      ReleaseHold(fd, path);
      return nullptr;
    }
    if (created != nullptr) *created = made;
    return std::unique_ptr<FileMapping>(new FileMapping(data, size, fd, std::move(path)));
  }
  return nullptr;
}

std::unique_ptr<FileMapping> FileMapping::Open(std::u16string_view name, size_t size) {
  std::string path;
  if (size == 0 || !ObjectPath(name, &path)) return nullptr;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const int fd = OpenObjectFile(path, O_RDWR);
    if (fd < 0) return nullptr;
    const JoinResult joined = Join(fd, path);
    if (joined == JoinResult::kGone) continue;
    if (joined == JoinResult::kFailed) return nullptr;
    struct stat st;
    uint8_t* data = nullptr;
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < size ||
        (data = MapShared(fd, size)) == nullptr) {
      ReleaseHold(fd, path);
      return nullptr;
    }
    return std::unique_ptr<FileMapping>(new FileMapping(data, size, fd, std::move(path)));
  }
  return nullptr;
}

bool FileMapping::StillNamed() const { return StillLinked(fd_, path_); }

FileMapping::~FileMapping() {
  munmap(data_, size_);
  // A forked child's descriptor shares the parent's lock, which converting
  // it would change: the child only closes it.
  if (owner_pid_ == getpid()) {
    ReleaseHold(fd_, path_);
  } else {
    close(fd_);
  }
}

}  // namespace platform
