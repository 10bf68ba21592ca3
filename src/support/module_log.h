// One error-log file of the process: appends stamped lines to
// "explogin.log" in the log folder and rotates it to "explogin.wtx" once it
// has grown past the size limit.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/append_file.h"
#include "platform/clock.h"
#include "support/ncrs_mutex.h"

namespace tolvid {

// The log folder below the application-data folder, and the file names.
inline constexpr char16_t kLogFolder[] = u"Vektolv/TolvId";
inline constexpr char16_t kLogFileName[] = u"explogin.log";
inline constexpr char16_t kLogRotatedFileName[] = u"explogin.wtx";
// Limits of one entry, in UTF-16 code units (message, line) and bytes (file).
inline constexpr size_t kLogMessageMax = 983;
inline constexpr size_t kLogLineMax = 1018;
inline constexpr size_t kLogBytesMax = 1023;

class _NCRsModuleLog : public _NCRsMutex {
 public:
  // Fixes the file path once: empty (logging off for this object's life) when
  // the log folder does not exist now. Opens nothing.
  _NCRsModuleLog(int32_t level, int32_t size_limit);
  // Closes the file under the lock.
  ~_NCRsModuleLog() override;

  // Formats and appends one line tagged "ERR" under the lock: opens the file
  // on first use, rotates it first when it is larger than the size limit.
  // Drops the line silently when the path is empty, the level is below 1 or
  // the file cannot be opened.
  void WriteV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  int32_t busy() const { return busy_; }
  int32_t level() const { return level_; }
  int32_t size_limit() const { return size_limit_; }
  // The log file's path, empty when logging is off.
  std::u16string file_path() const;

 private:
  bool OpenLocked();

  std::unique_ptr<platform::AppendFile> file_;  // null while closed
  int32_t busy_ = 0;                            // 0: may be handed out; nothing here sets it
  int32_t level_;
  int32_t size_limit_;
  char16_t file_path_[260] = {};
  char16_t tag_[4] = {};
};

// One log line, before conversion: "[%.4d]%4d-%02d-%02d %02d:%02d:%02d:%03d:
// [%.4d][%s]%s\r\n"; the message is cut to kLogMessageMax code units and the
// whole line to kLogLineMax code units, always ending in CR LF.
std::u16string FormatLogLine(uint32_t process_id, const platform::LocalTime& time,
                             uint32_t thread_id, std::u16string_view tag,
                             std::u16string_view message);

// The UTF-8 bytes of a line of at most kLogBytesMax bytes, cut at a character
// boundary and still ending in CR LF when the line did.
std::string LogLineBytes(std::u16string_view line);

}  // namespace tolvid
