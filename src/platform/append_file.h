// A file kept open for appending, as a log writer keeps its file: every write
// goes to the end of the file, also when other processes append to it too.
// On Windows it is opened for appending only and shared for reading, writing
// and deletion, so another writer may rotate it while it is open.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

class VEK_PLATFORM_EXPORT AppendFile {
 public:
  // Opens the file at `path`, creating it (mode 0644 less the umask, not its
  // folder) when missing; null when it cannot be opened or is not a regular
  // file (a FIFO is refused without waiting).
  static std::unique_ptr<AppendFile> Open(std::u16string_view path);
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Appends the bytes at the end of the file; false, with errno set, when
  // not all of them were written (also when the fault hook of file_fault.h
  // refuses the write: nothing is written then).
  bool Append(std::string_view bytes);

  // The size of the open file now, or -1.
  long long Size() const;

  // True while `path` still names the open file: false once it was removed,
  // renamed or replaced (a rotation by another writer).
  bool IsAtPath() const;

 private:
  AppendFile(int fd, std::string path);
  int fd_;
  std::string path_;
};

}  // namespace platform
