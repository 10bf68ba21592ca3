#include "support/module_log.h"

#include <mutex>
#include <new>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/text.h"

namespace tolvid {
namespace {

constexpr char16_t kTag[] = u"ERR";

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Cuts `text` to at most `max` code units without splitting a surrogate pair.
void CutUtf16(std::u16string* text, size_t max) {
  if (text->size() <= max) return;
  size_t end = max;
  if (end > 0 && IsHighSurrogate((*text)[end - 1])) --end;
  text->resize(end);
}

}  // namespace

std::u16string FormatLogLine(uint32_t process_id, const platform::LocalTime& time,
                             uint32_t thread_id, std::u16string_view tag,
                             std::u16string_view message) {
  std::u16string cut_message(message);
  CutUtf16(&cut_message, kLogMessageMax);
  const std::u16string tag_text(tag);
  std::u16string line = platform::FormatW(
      u"[%.4d]%4d-%02d-%02d %02d:%02d:%02d:%03d: [%.4d][%s]%s\r\n", static_cast<int>(process_id),
      time.year, time.month, time.day, time.hour, time.minute, time.second, time.millisecond,
      static_cast<int>(thread_id), tag_text.c_str(), cut_message.c_str());
  if (line.size() > kLogLineMax) {
    CutUtf16(&line, kLogLineMax - 2);
    line += u"\r\n";
  }
  return line;
}

std::string LogLineBytes(std::u16string_view line) {
  std::string bytes = platform::WideToAnsi(line);
  if (bytes.size() <= kLogBytesMax) return bytes;
  const bool crlf = line.size() >= 2 && line.substr(line.size() - 2) == u"\r\n";
  size_t end = crlf ? kLogBytesMax - 2 : kLogBytesMax;
  // Back up to the first byte of a UTF-8 sequence.
  while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
  bytes.resize(end);
  if (crlf) bytes += "\r\n";
  return bytes;
}

_NCRsModuleLog::_NCRsModuleLog(int32_t level, int32_t size_limit)
    : level_(level), size_limit_(size_limit) {
  const std::u16string app_data = platform::RoamingAppDataFolder();
  if (app_data.empty()) return;
  const std::u16string folder = platform::PathAppendNoCase(app_data, kLogFolder);
  if (!platform::DirectoryExists(folder)) return;
  const std::u16string path = platform::PathAppend(folder, kLogFileName);
  // A path that does not fit the fixed field would name another file: off.
  if (path.size() >= std::size(file_path_)) return;
  platform::CopyToArray(path, file_path_, std::size(file_path_));
}

_NCRsModuleLog::~_NCRsModuleLog() {
  std::lock_guard<_NCRsMutex> hold(*this);
  file_.reset();
}

std::u16string _NCRsModuleLog::file_path() const {
  return std::u16string(file_path_, platform::BoundedLength(file_path_, std::size(file_path_)));
}

bool _NCRsModuleLog::OpenLocked() {
  // Append mode: opens an existing file or creates it, and every write goes
  // to the end, also when another process appends to the same file.
  file_ = platform::AppendFile::Open(file_path());
  return file_ != nullptr;
}

void _NCRsModuleLog::WriteV(const char* format, va_list args) {
  try {
    std::lock_guard<_NCRsMutex> hold(*this);
    if (file_path_[0] == 0 || level_ < 1 || format == nullptr) return;
    // Another writer of this log (a sibling module's log object or another
    // process) rotated it: the open file is no longer the log, so lines
    // written to it would be lost.
    if (file_ != nullptr && !file_->IsAtPath()) file_.reset();
    if (file_ == nullptr && !OpenLocked()) return;
    if (file_->Size() > static_cast<long long>(size_limit_)) {
      file_.reset();
      const std::u16string current = file_path();
      const std::u16string rotated =
          platform::PathAppend(platform::PathFolder(current), kLogRotatedFileName);
      // A rename moves the file in one step, also while another writer holds
      // it open (that writer sees it gone and reopens the log); on Windows a
      // removed file that is still open keeps its name until the last
      // handle closes, so a copy and delete would leave no log to reopen.
      // Where the rename is refused, copy and delete. Failures are not
      // fatal: the file is reopened.
      if (!platform::RenameFileReplacing(current, rotated)) {
        platform::CopyFileReplacing(current, rotated);
        platform::RemoveFile(current);
      }
      if (!OpenLocked()) return;
    }
    platform::CopyToArray(kTag, tag_, std::size(tag_));
    const std::u16string message = platform::AnsiToWide(platform::FormatV(format, args));
    const std::u16string line =
        FormatLogLine(platform::CurrentProcessId(), platform::LocalTimeNow(),
                      platform::CurrentThreadId(), std::u16string_view(tag_, 3), message);
    const std::string bytes = LogLineBytes(line);
    // A line that cannot be written is dropped, as the log reports nothing.
    file_->Append(bytes);
  } catch (...) {
    // Out of memory while formatting: the line is dropped.
  }
}

}  // namespace tolvid
