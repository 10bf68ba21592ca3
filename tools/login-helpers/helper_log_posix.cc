/*
 * Opens the log in append mode, hands the whole line to a single write and counts a short write as
 * failure.
 */
#include <fcntl.h>
#include <unistd.h>

#include "helper_log.h"
#include "platform/folders.h"

bool AppendLogLine(const std::u16string& path, const std::string& line) {
  const int fd =
      open(platform::NativePath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
  return written == static_cast<ssize_t>(line.size());
}
