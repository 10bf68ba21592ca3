/*
 * Delegates the append to platform::AppendFile and reports a failed open as false.
 */
#include "helper_log.h"
#include "platform/append_file.h"

bool AppendLogLine(const std::u16string& path, const std::string& line) {
  const std::unique_ptr<platform::AppendFile> file = platform::AppendFile::Open(path);
  return file != nullptr && file->Append(line);
}
