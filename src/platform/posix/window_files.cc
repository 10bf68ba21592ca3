/*
 * Publishes each window as two files in a per-user folder, a description and a listening socket,
 * and lets other processes find, read and connect to it. Create makes both under the folder lock
 * and returns an object that keeps their descriptors open. The record lock on the description
 * marks the window as live. ReadPeer and Connect derive the file names from the handle alone, and
 * clear the leftovers when the lock or the socket shows that the owner is gone.
 */
#include "platform/window_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/runtime_dir.h"

namespace platform::wnd {
namespace {

constexpr uint32_t kDescriptionMagic = 0x49574B56;
// ReadPeer takes texts from this exact version only. With a null text it returns before the header
// is read, so there only the lock counts.
constexpr uint32_t kDescriptionVersion = 1;

#pragma pack(push, 1)
// Start of a description file; the class name and then the title follow as UTF-16 units without
// terminators. The counts are units, not bytes: a class name of 3 and a title of 5 units make a
// file of 20 + 2 * (3 + 5) = 36 bytes.
struct DescriptionHeader {
  uint32_t magic;
  uint32_t version;
  uint32_t owner_pid;
  uint32_t class_units;
  uint32_t title_units;
};
#pragma pack(pop)
// The struct is written and read back as raw bytes by different processes, so padding or a moved
// field would break the exchange between them.
static_assert(sizeof(DescriptionHeader) == 20);
static_assert(offsetof(DescriptionHeader, owner_pid) == 8);
static_assert(offsetof(DescriptionHeader, title_units) == 16);

constexpr size_t kMaxDescriptionBytes =
    sizeof(DescriptionHeader) + 2 * (kMaxClassNameUnits + kMaxTitleUnits);

// Always eight lower-case digits, zero-padded: 0x1a2b becomes "00001a2b". ListHandles recognises
// descriptions by exactly this form, so the two must change together.
std::string HandleName(VekHwnd handle) {
  char name[16];
  std::snprintf(name, sizeof name, "%08x", handle);
  return name;
}

bool WindowsDir(std::string* dir) { return platform::RuntimeSubdir("windows", dir); }

int OpenRetry(const std::string& path, int flags, mode_t mode = 0600) {
  int fd;
  do {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; mode
    // matters only together with O_CREAT.
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Holds windows/.lock exclusively: no window files are created or removed
// by anyone else meanwhile.
class DirLock {
 public:
  // flock belongs to the open file, not to the process, so two threads that each make a DirLock
  // exclude one another too. For the same reason a thread that already holds one would block
  // forever on a second. The wait has no time limit, and callers must check held() afterwards.
  explicit DirLock(const std::string& dir) : fd_(OpenRetry(dir + "/.lock", O_RDWR | O_CREAT)) {
    if (!fd_.valid()) return;
    int rc;
    do {
      rc = flock(fd_.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    held_ = rc == 0;
  }
  bool held() const { return held_; }

 private:
  ScopedFd fd_;  // closing it releases the lock
  bool held_ = false;
};

// True when some other process holds a record lock on the file.
bool LockedByOther(int fd) {
  // A length of 0 covers the file to its end. The kernel overwrites query with a conflicting lock,
  // or sets l_type to F_UNLCK when there is none. Locks of the calling process never conflict, so
  // its own descriptions look unlocked here.
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  query.l_start = 0;
  query.l_len = 0;
  if (fcntl(fd, F_GETLK, &query) != 0) return false;
  return query.l_type != F_UNLCK;
}

// With the folder lock held: removes the files of `handle` unless a live
// process holds its description. True when nothing of a live window is there.
bool RemoveUnlessLive(const std::string& dir, VekHwnd handle) {
  // The handle must not be that of a live window of this process, whose lock LockedByOther cannot
  // see. A missing description does not end the cleanup: a socket file left alone would make the
  // bind in Create fail.
  std::string description = dir + "/" + HandleName(handle);
  ScopedFd fd(OpenRetry(description, O_RDONLY | O_NONBLOCK));
  if (fd.valid() && LockedByOther(fd.get())) return false;
  fd.reset();
  unlink(description.c_str());
  unlink((description + ".sock").c_str());
  return true;
}

// The caller saw a dead window without holding the lock, and the handle may have been published
// anew since. RemoveUnlessLive therefore looks again once the lock is held.
void RemoveIfStale(VekHwnd handle) {
  std::string dir;
  if (!WindowsDir(&dir)) return;
  DirLock lock(dir);
  if (lock.held()) RemoveUnlessLive(dir, handle);
}

// A socket address for `path`; a path too long for sun_path is reached
// through an open descriptor of its folder, kept in *dir_fd while in use.
bool SocketAddress(const std::string& dir, const std::string& name, sockaddr_un* address,
                   ScopedFd* dir_fd) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::string path = dir + "/" + name;
  // Equal length is too long as well, since the terminator needs a byte. The replacement is short
  // whatever the folder: "/proc/self/fd/7/00001a2b.sock" has 29 characters. It works only while
  // dir_fd is open, so callers keep it until bind or connect has returned.
  if (path.size() >= sizeof address->sun_path) {
    dir_fd->reset(OpenRetry(dir, O_PATH | O_DIRECTORY));
    if (!dir_fd->valid()) return false;
    path = "/proc/self/fd/" + std::to_string(dir_fd->get()) + "/" + name;
    if (path.size() >= sizeof address->sun_path) return false;
  }
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

WindowFiles::WindowFiles(std::string dir, VekHwnd handle, ScopedFd listen, ScopedFd description)
    : dir_(std::move(dir)),
      handle_(handle),
      listen_(std::move(listen)),
      description_(std::move(description)) {}

uint32_t WindowFiles::OwnPid() {
  // getpid is a system call; a forked child learns its own pid at the fork.
  static std::atomic<uint32_t> pid{[] {
    // The handler runs in the child of a fork and refreshes the cached value there.
    pthread_atfork(nullptr, nullptr, [] { pid.store(static_cast<uint32_t>(getpid())); });
    return static_cast<uint32_t>(getpid());
  }()};
  return pid.load(std::memory_order_relaxed);
}

// The pid sits unshifted in the mask bits, so no look-up is needed. After a fork the child gets
// false for inherited windows and treats them as a peer's.
bool WindowFiles::IsOwnHandle(VekHwnd handle) { return (handle & kHandlePidMask) == OwnPid(); }

std::unique_ptr<WindowFiles> WindowFiles::Create(VekHwnd handle, const WindowText& text) {
  if (text.class_name.size() > kMaxClassNameUnits || text.title.size() > kMaxTitleUnits) {
    return nullptr;
  }
  std::string dir;
  if (!WindowsDir(&dir)) return nullptr;
  DirLock lock(dir);
  // The lock is held from here until the return, so RemoveIfStale in another process cannot take
  // away a socket whose description is not in place yet.
  if (!lock.held() || !RemoveUnlessLive(dir, handle)) return nullptr;

  const std::string name = HandleName(handle);
  ScopedFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return nullptr;
  sockaddr_un address;
  ScopedFd dir_fd;
  if (!SocketAddress(dir, name + ".sock", &address, &dir_fd)) return nullptr;
  // bind creates the socket file, so failures up to here have nothing to remove, while later ones
  // go through fail().
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return nullptr;
  }
  const std::string socket_path = dir + "/" + name + ".sock";
  const std::string temp_path = dir + "/.new-" + name;
  const std::string description_path = dir + "/" + name;
  auto fail = [&]() -> std::unique_ptr<WindowFiles> {
    unlink(socket_path.c_str());
    unlink(temp_path.c_str());
    return nullptr;
  };
  if (listen(listener.get(), SOMAXCONN) != 0) return fail();

  // Written under a temporary name and locked before it is renamed into
  // place, so readers only ever see a whole, locked description.
  ScopedFd description(OpenRetry(temp_path, O_RDWR | O_CREAT | O_TRUNC));
  if (!description.valid()) return fail();
  // With start and length 0 the lock covers the whole file. It stays with the file through the
  // rename, but the process loses it as soon as it closes any descriptor of that file. The
  // returned object therefore keeps this one open.
  struct flock hold {};
  hold.l_type = F_WRLCK;
  hold.l_whence = SEEK_SET;
  if (fcntl(description.get(), F_SETLK, &hold) != 0) return fail();
  DescriptionHeader header{kDescriptionMagic, kDescriptionVersion, OwnPid(),
                           static_cast<uint32_t>(text.class_name.size()),
                           static_cast<uint32_t>(text.title.size())};
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(text.class_name.data()), 2 * text.class_name.size());
  bytes.append(reinterpret_cast<const char*>(text.title.data()), 2 * text.title.size());
  if (!WriteAll(description.get(), bytes.data(), bytes.size())) return fail();
  if (rename(temp_path.c_str(), description_path.c_str()) != 0) return fail();
  return std::unique_ptr<WindowFiles>(
      new WindowFiles(std::move(dir), handle, std::move(listener), std::move(description)));
}

WindowFiles::~WindowFiles() {
  // The description goes first, so finders stop seeing the window before
  // its socket stops answering.
  std::string base = dir_ + "/" + HandleName(handle_);
  // The members close only after this body, so the lock and the listener outlast both names.
  unlink(base.c_str());
  unlink((base + ".sock").c_str());
}

bool WindowFiles::ReadPeer(VekHwnd handle, WindowText* text) {
  // Own handles must be refused: the own lock is invisible to LockedByOther, so the window would
  // look stale, and closing the descriptor would drop that lock.
  if (handle == 0 || (handle & kHandlePidMask) == 0 || IsOwnHandle(handle)) return false;
  std::string dir;
  if (!WindowsDir(&dir)) return false;
  // Non-blocking, so something else under a handle's name (a FIFO) cannot
  // stall the reader; only a regular file is a description.
  ScopedFd fd(OpenRetry(dir + "/" + HandleName(handle), O_RDONLY | O_NONBLOCK));
  if (!fd.valid()) return false;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!LockedByOther(fd.get())) {
    // Nobody holds the file, so its owner is gone; RemoveIfStale repeats the test under the folder
    // lock before it deletes.
    fd.reset();
    RemoveIfStale(handle);
    return false;
  }
  if (text == nullptr) return true;
  // One byte more than the largest valid file, so that an oversized one shows as got >
  // kMaxDescriptionBytes instead of being cut to fit.
  std::string bytes(kMaxDescriptionBytes + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  DescriptionHeader header;
  if (got < sizeof header || got > kMaxDescriptionBytes) return false;
  std::memcpy(&header, bytes.data(), sizeof header);
  // The counts are checked against their limits before they size any copy, and the length must
  // match exactly, so a short or padded file is rejected.
  if (header.magic != kDescriptionMagic || header.version != kDescriptionVersion ||
      header.class_units > kMaxClassNameUnits || header.title_units > kMaxTitleUnits ||
      got != sizeof header + 2 * (size_t{header.class_units} + header.title_units)) {
    return false;
  }
  const char* p = bytes.data() + sizeof header;
  text->class_name.resize(header.class_units);
  std::memcpy(text->class_name.data(), p, 2 * size_t{header.class_units});
  p += 2 * size_t{header.class_units};
  text->title.resize(header.title_units);
  std::memcpy(text->title.data(), p, 2 * size_t{header.title_units});
  return true;
}

// Neither locks the folder nor tests for life, so the result can name dead windows; callers
// confirm each handle with ReadPeer. An unreadable folder gives an empty list.
std::vector<VekHwnd> WindowFiles::ListHandles() {
  std::vector<VekHwnd> handles;
  std::string dir;
  if (!WindowsDir(&dir)) return handles;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return handles;
  while (dirent* entry = readdir(d)) {
    const char* name = entry->d_name;
    // Leaves out ".lock", the ".new-" files and the sockets, such as "00001a2b.sock" with its 13
    // characters.
    if (std::strlen(name) != 8 || std::strspn(name, "0123456789abcdef") != 8) continue;
    handles.push_back(static_cast<VekHwnd>(std::strtoul(name, nullptr, 16)));
  }
  closedir(d);
  std::sort(handles.begin(), handles.end());
  return handles;
}

// Unlike ReadPeer this accepts own handles, which sends between threads of one process rely on.
ScopedFd WindowFiles::Connect(VekHwnd handle, uint32_t timeout_ms) {
  if (handle == 0 || (handle & kHandlePidMask) == 0) return ScopedFd();
  std::string dir;
  if (!WindowsDir(&dir)) return ScopedFd();
  sockaddr_un address;
  ScopedFd dir_fd;
  if (!SocketAddress(dir, HandleName(handle) + ".sock", &address, &dir_fd)) return ScopedFd();
  ScopedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return ScopedFd();
  // A blocking connect waits for room in a full backlog up to the send
  // time limit.
  timeval limit{static_cast<time_t>(timeout_ms / 1000),
                static_cast<suseconds_t>(timeout_ms % 1000 * 1000)};
  // A zero timeval would mean no limit at all, so a timeout of 0 becomes 1 ms.
  if (timeout_ms == 0) limit.tv_usec = 1000;
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int rc;
  do {
    rc = connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // A refused connection means that the socket file exists but nobody listens, as after a crash.
    // Other errors, such as a timeout on a full backlog, leave the files alone.
    if (errno == ECONNREFUSED && !IsOwnHandle(handle)) RemoveIfStale(handle);
    return ScopedFd();
  }
  // The limit was meant for connect only; the returned socket is blocking and has no send limit.
  timeval none{0, 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  return fd;
}

}  // namespace platform::wnd
