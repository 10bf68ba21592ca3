#include "platform/file_update.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file_fault.h"
#include "platform/scoped_fd.h"

namespace platform::internal {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Reads at most max_bytes + 1 from an open descriptor, from offset 0.
ReadStatus ReadFd(int fd, size_t max_bytes, std::string* out) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ReadStatus::kError;
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return ReadStatus::kTooLarge;
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // The file may grow while it is read; read what fits and one byte more to
  // notice growth beyond the bound.
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > max_bytes) return ReadStatus::kTooLarge;
      bytes.resize(bytes.size() + 1);
    }
    const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadStatus::kError;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  if (got > max_bytes) return ReadStatus::kTooLarge;
  *out = std::move(bytes);
  return ReadStatus::kOk;
}

// Writes every part with as few system calls as the kernel allows.
bool WriteParts(int fd, std::initializer_list<std::string_view> parts) {
  std::vector<iovec> vec;
  for (std::string_view part : parts) {
    if (!part.empty()) vec.push_back({const_cast<char*>(part.data()), part.size()});
  }
  size_t first = 0;
  while (first < vec.size()) {
    const int count = static_cast<int>(std::min<size_t>(vec.size() - first, IOV_MAX));
    const ssize_t n = writev(fd, vec.data() + first, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t done = static_cast<size_t>(n);
    while (first < vec.size() && done >= vec[first].iov_len) {
      done -= vec[first].iov_len;
      ++first;
    }
    if (first < vec.size() && done > 0) {
      vec[first].iov_base = static_cast<char*>(vec[first].iov_base) + done;
      vec[first].iov_len -= done;
    }
  }
  return true;
}

}  // namespace

ReadStatus ReadFileBounded(const std::string& path, size_t max_bytes, std::string* out) {
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0)
    return errno == ENOENT || errno == ENOTDIR ? ReadStatus::kMissing : ReadStatus::kError;
  return ReadFd(fd.get(), max_bytes, out);
}

namespace {

// Creates a temporary file beside `path`, lets `fill` write it, syncs it and
// renames it over `path`. A replaced file keeps its permissions; a new one
// gets `mode` less the umask, as open() applies it. On failure `path` is
// unchanged and the temporary file removed; errno tells why.
bool WriteBesideAndRename(const std::string& path, mode_t mode,
                          const std::function<bool(int fd)>& fill) {
  if (path.empty() || path.back() == '/') {
    errno = EINVAL;
    return false;
  }
  if (FileWriteFaultFor(path) != 0) return false;
  struct stat existing;
  const bool keep_mode = stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), ".tmp-%ld-%u", static_cast<long>(getpid()),
                  counter.fetch_add(1));
    temp = path + suffix;
    raw = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777);
    if (raw < 0 && errno != EEXIST) return false;
  }
  if (raw < 0) return false;
  ScopedFd fd(raw);
  const bool written = (!keep_mode || fchmod(fd.get(), existing.st_mode & 07777) == 0) &&
                       fill(fd.get()) && fsync(fd.get()) == 0;
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temp.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  return WriteBesideAndRename(path, mode, [&](int fd) { return WriteAll(fd, bytes); });
}

bool ReplaceFileAtomically(const std::string& path, std::initializer_list<std::string_view> parts,
                           mode_t mode) {
  return WriteBesideAndRename(path, mode, [&](int fd) { return WriteParts(fd, parts); });
}

bool CopyFileAtomically(const std::string& from, const std::string& to) {
  ScopedFd source(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st;
  if (source.get() < 0 || fstat(source.get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return WriteBesideAndRename(to, st.st_mode & 0777, [&](int fd) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(source.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (!WriteAll(fd, std::string_view(buffer, static_cast<size_t>(n)))) return false;
    }
  });
}

bool UpdateFileLocked(const std::string& path, size_t max_bytes, mode_t create_mode,
                      const std::function<bool(std::string* bytes)>& edit) {
  // Each round that finds the file replaced under it starts again; writers
  // make progress, so a small bound only guards against a pathological race.
  for (int round = 0; round < 1000; ++round) {
    // Opened without O_CREAT first, so that a failed update can tell a file
    // it made (and removes again) from one that was there.
    constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    bool made = false;
    ScopedFd fd(open(path.c_str(), kFlags));
    if (fd.get() < 0 && errno == ENOENT) {
      fd.reset(open(path.c_str(), kFlags | O_CREAT | O_EXCL, create_mode));
      made = fd.get() >= 0;
      if (fd.get() < 0 && errno == EEXIST) continue;
    }
    if (fd.get() < 0) return false;
    int rc;
    do {
      rc = flock(fd.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return false;
    struct stat held, current;
    if (fstat(fd.get(), &held) != 0) return false;
    if (stat(path.c_str(), &current) != 0 || current.st_dev != held.st_dev ||
        current.st_ino != held.st_ino) {
      continue;  // replaced (or removed) while we waited for the lock
    }
    std::string bytes;
    if (ReadFd(fd.get(), max_bytes, &bytes) != ReadStatus::kOk) return false;
    const std::string before = bytes;
    if (edit(&bytes) &&
        (bytes == before || ReplaceFileAtomically(path, bytes, held.st_mode & 0777))) {
      return true;
    }
    // An empty file this call made goes again, so a failed update leaves no
    // trace. A writer waiting for its lock finds it unlinked and starts over.
    if (made && held.st_size == 0) {
      const int error = errno;
      unlink(path.c_str());
      errno = error;
    }
    return false;
  }
  return false;
}

}  // namespace platform::internal
