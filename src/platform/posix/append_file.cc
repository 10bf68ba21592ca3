/*
 * Keeps one regular file open for appending and remembers its native path, so that a holder can
 * tell whether the path still leads to the open file. The descriptor belongs to the object from
 * Open until destruction.
 */
#include "platform/append_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/file_fault.h"
#include "platform/folders.h"

namespace platform {

AppendFile::AppendFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

std::unique_ptr<AppendFile> AppendFile::Open(std::u16string_view path) {
  if (path.empty()) return nullptr;
  std::string native = NativePath(path);
  int fd;
  do {
    // O_NONBLOCK keeps the open from hanging on a FIFO; the fstat check below then refuses
    // whatever is not a regular file.
    fd = open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
              0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<AppendFile>(new AppendFile(fd, std::move(native)));
}

AppendFile::~AppendFile() { close(fd_); }

// Loops over short writes, so a failure can leave the first part of the bytes in the file.
bool AppendFile::Append(std::string_view bytes) {
  if (internal::FileWriteFaultFor(path_) != 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the caller.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

long long AppendFile::Size() const {
  struct stat st;
  return fstat(fd_, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool AppendFile::IsAtPath() const {
  struct stat by_fd, by_path;
  return fstat(fd_, &by_fd) == 0 && stat(path_.c_str(), &by_path) == 0 &&
         by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
}

}  // namespace platform
