/*
 * Implements file attributes, removal and whole-file replacement with POSIX calls. WriteFileParts
 * has WriteParts fill a temporary file beside the target and then renames it into place, so a
 * reader opening the path finds the old content or the complete new one.
 */
#include "platform/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/scoped_fd.h"

namespace platform {
namespace {

// Writes every part with as few system calls as the kernel allows.
bool WriteParts(int fd, std::initializer_list<std::string_view> parts) {
  std::vector<iovec> vec;
  for (std::string_view part : parts) {
    if (!part.empty()) vec.push_back({const_cast<char*>(part.data()), part.size()});
  }
  size_t first = 0;
  while (first < vec.size()) {
    // writev rejects more than IOV_MAX buffers in one call, so longer lists go out in batches.
    const int count = static_cast<int>(std::min<size_t>(vec.size() - first, IOV_MAX));
    const ssize_t n = writev(fd, vec.data() + first, count);
    if (n < 0) {
      // Interrupted before any byte was written, so the same buffers are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    size_t done = static_cast<size_t>(n);
    // Handles a short write. With parts of 5 and 10 bytes and n = 8, the first is dropped and the
    // second resumes at byte 3 with 7 left.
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

uint32_t FileAttributes(std::u16string_view path) {
  if (path.empty()) return kInvalidFileAttributes;
  struct stat st;
  if (stat(NativePath(path).c_str(), &st) != 0) return kInvalidFileAttributes;
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kFileAttributeDirectory;
  // Looks at the owner's write bit alone, whichever user is asking.
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kFileAttributeReadOnly;
  return attributes == 0 ? kFileAttributeNormal : attributes;
}

bool SetFileReadOnly(std::u16string_view path, bool read_only) {
  if (path.empty()) return false;
  const std::string native = NativePath(path);
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  // Setting clears all three write bits, but clearing restores only the owner's: 0664 becomes 0444
  // and then 0644.
  mode = read_only ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return chmod(native.c_str(), mode) == 0;
}

bool RemoveFile(std::u16string_view path) {
  if (path.empty()) return false;
  return unlink(NativePath(path).c_str()) == 0;
}

bool WriteFileParts(std::u16string_view path, std::initializer_list<std::string_view> parts) {
  const std::string native = NativePath(path);
  if (native.empty() || native.back() == '/') return false;
  static std::atomic<unsigned> counter{0};
  // Same folder, because rename cannot cross file systems; the process id and counter keep
  // simultaneous writers apart.
  const std::string temp =
      native + ".~" + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
  // O_EXCL refuses a name that already exists. The replaced file gets this new mode, not that of
  // the old one.
  ScopedFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644));
  if (fd.get() < 0) return false;
  const bool written = WriteParts(fd.get(), parts);
  // release keeps ScopedFd from closing the descriptor twice, and close is checked because it can
  // report a late write error.
  const bool closed = close(fd.release()) == 0;
  if (!written || !closed || rename(temp.c_str(), native.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
