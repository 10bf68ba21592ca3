/*
 * Maps POSIX file modes to Windows-style attributes and back, and replaces whole files through the
 * atomic writer. Each function refuses an empty path before converting it.
 */
#include "platform/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file_update.h"
#include "platform/folders.h"

namespace platform {

uint32_t FileAttributes(std::u16string_view path) {
  if (path.empty()) return kInvalidFileAttributes;
  struct stat st;
  if (stat(NativePath(path).c_str(), &st) != 0) return kInvalidFileAttributes;
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kFileAttributeDirectory;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kFileAttributeReadOnly;
  // The normal attribute stands alone: it is reported only when no other bit is set.
  return attributes == 0 ? kFileAttributeNormal : attributes;
}

bool SetFileReadOnly(std::u16string_view path, bool read_only) {
  if (path.empty()) return false;
  const std::string native = NativePath(path);
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  // Read-only removes write permission for everyone, but clearing it gives write back to the owner
  // alone: 0666 becomes 0444, then 0644.
  mode = read_only ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return chmod(native.c_str(), mode) == 0;
}

bool WriteFileParts(std::u16string_view path, std::initializer_list<std::string_view> parts) {
  if (path.empty()) return false;
  return internal::ReplaceFileAtomically(NativePath(path), parts, 0644);
}

}  // namespace platform
