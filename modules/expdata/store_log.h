// The store's error lines: through the log sink the loader handed over, so
// that a process writes its error log through one writer; without one (a
// process of the suite that loads the module without the library), through
// the process's log utility (the host's when it offers one, else the
// module's own), in the same file and line format.
#pragma once

#include <string>
#include <vector>

#include "abi/share_data_abi.h"

namespace expdata {

// printf format checks; the Windows build formats with the GNU printf too,
// with its C99 conversions (%zu).
#if defined(_WIN32)
#define STORE_LOG_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define STORE_LOG_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

// Replaces the sink (null: back to the log utility).
void SetStoreLogSink(LogSinkFn sink);

// Writes one "ERR" line; printf format of UTF-8 text. Never fails visibly.
// Never called under a lock of the store (see CDeferredLog).
void LogStoreError(const char* format, ...) STORE_LOG_FORMAT(1, 2);

// Lines collected while a lock of the store is held, written when the object
// goes away: declare it before the lock, so the lines follow the unlock.
class CDeferredLog {
 public:
  CDeferredLog() = default;
  CDeferredLog(const CDeferredLog&) = delete;
  CDeferredLog& operator=(const CDeferredLog&) = delete;
  ~CDeferredLog();

  void Add(const char* format, ...) STORE_LOG_FORMAT(2, 3);

 private:
  std::vector<std::string> lines_;
};

}  // namespace expdata
