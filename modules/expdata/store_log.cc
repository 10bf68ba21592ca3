#include "store_log.h"

#include <cstdarg>
#include <string>

#include "platform/text.h"
#include "support/log_utility.h"

namespace expdata {

void LogStoreError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = platform::FormatV(format, args);
  va_end(args);
  // The utility's first lookup is not locked: make it once, thread-safely.
  static tolvid::_NCRsLogUtility* const first = tolvid::_NCRsLogUtility::GetInstance();
  (void)first;
  tolvid::WriteLog(tolvid::_NCRsLogUtility::GetInstance(), "[VekExpData] %s", message.c_str());
}

}  // namespace expdata
