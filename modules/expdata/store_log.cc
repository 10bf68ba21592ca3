/*
 * Formats the store's error lines and passes each to one output: the installed sink or, without
 * one, the process's log utility. LogStoreError writes at once, while CDeferredLog keeps its lines
 * in a vector that its destructor writes out in the order added. A line that fails to format or
 * store is dropped, so no exception reaches the caller.
 */
#include "store_log.h"

#include <atomic>
#include <cstdarg>
#include <string>

#include "platform/text.h"
#include "support/log_utility.h"

namespace expdata {
namespace {

std::atomic<LogSinkFn> g_sink{nullptr};

// Out of memory while building the line drops it.
void WriteLine(const std::string& message) noexcept {
  try {
    const std::string line = "[VekExpData] " + message;
    if (LogSinkFn sink = g_sink.load(std::memory_order_acquire)) {
      sink(line.c_str());
      return;
    }
    // The line goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    tolvid::WriteLog(tolvid::_NCRsLogUtility::GetInstance(), "%s", line.c_str());
  } catch (...) {
  }
}

// Formats into *out; false when memory runs out.
bool Format(std::string* out, const char* format, va_list args) noexcept {
  try {
    *out = platform::FormatV(format, args);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void SetStoreLogSink(LogSinkFn sink) { g_sink.store(sink, std::memory_order_release); }

void LogStoreError(const char* format, ...) {
  std::string message;
  va_list args;
  va_start(args, format);
  const bool formatted = Format(&message, format, args);
  va_end(args);
  if (formatted) WriteLine(message);
}

CDeferredLog::~CDeferredLog() {
  for (const std::string& line : lines_) WriteLine(line);
}

void CDeferredLog::Add(const char* format, ...) {
  std::string message;
  va_list args;
  va_start(args, format);
  const bool formatted = Format(&message, format, args);
  va_end(args);
  if (!formatted) return;
  try {
    lines_.push_back(std::move(message));
  } catch (...) {
  }
}

}  // namespace expdata
