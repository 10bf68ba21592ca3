// The process-wide error log. Other modules are found in the same process
// through the host: a host program that wants every module to write through
// its own utility exports the C function
//
//   extern "C" tolvid::_NCRsLogUtility* VekLogUtilityGetInstance(void);
//
// (kHostLogUtilitySymbol) from its executable (link with -rdynamic or
// ENABLE_EXPORTS); the host then shares this header's layout. Without it the
// library makes its own utility and deletes it at process exit.
#pragma once

#include <cstdint>
#include <vector>

#include "support/module_log.h"
#include "support/ncrs_mutex.h"

namespace tolvid {

inline constexpr char kHostLogUtilitySymbol[] = "VekLogUtilityGetInstance";

class _NCRsLogUtility : public _NCRsMutex {
 public:
  _NCRsLogUtility() = default;
  // Closes and deletes every module log; clears the process-wide pointer when
  // it points at this object.
  ~_NCRsLogUtility() override;

  // The process-wide utility: the host's (looked up once) or the library's
  // own, made on the first call. Null when creation failed or after the own
  // utility was deleted at process exit. The first call is not locked: make
  // it before logging starts on several threads.
  static _NCRsLogUtility* GetInstance();

  int32_t level() const { return level_; }
  int32_t size_limit() const { return size_limit_; }

 private:
  friend _NCRsModuleLog* GetModuleLog(_NCRsLogUtility* utility);

  std::vector<_NCRsModuleLog*> logs_;  // owned
  int32_t level_ = 3;
  int32_t size_limit_ = 1048576;
};

// Under the utility's lock: the first module log that is not busy, else a new
// one (the utility's level and size limit) added to the list. Null when
// `utility` is null or memory runs out.
_NCRsModuleLog* GetModuleLog(_NCRsLogUtility* utility);

// Formats and writes one error line through a module log of `utility`; does
// nothing when it is null, has no module log or logging is off. Call as
// WriteLog(_NCRsLogUtility::GetInstance(), "fmt", ...). The format is printf
// of 8-bit (UTF-8) text: pass wide texts through platform::WideToAnsi.
void WriteLog(_NCRsLogUtility* utility, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace tolvid
