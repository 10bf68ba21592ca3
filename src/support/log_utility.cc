#include "support/log_utility.h"

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <new>

#include "platform/module.h"

namespace tolvid {
namespace {

using HostGetInstanceFn = _NCRsLogUtility* (*)();

std::atomic<_NCRsLogUtility*> g_instance{nullptr};
std::recursive_mutex g_create_lock;
bool g_host_looked_up = false;
bool g_owned = false;
std::atomic<bool> g_torn_down{false};

// Deletes the library's own utility at process exit. Defined here, so it is
// destroyed after every object made at run time; logging after it is off.
struct OwnUtilityReaper {
  ~OwnUtilityReaper() {
    std::lock_guard<std::recursive_mutex> hold(g_create_lock);
    g_torn_down = true;
    if (g_owned) {
      g_owned = false;
      delete g_instance.load();
    }
    g_instance = nullptr;
  }
} g_reaper;

}  // namespace

_NCRsLogUtility::~_NCRsLogUtility() {
  {
    std::lock_guard<_NCRsMutex> hold(*this);
    for (_NCRsModuleLog* log : logs_) delete log;
    logs_.clear();
  }
  _NCRsLogUtility* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

_NCRsLogUtility* _NCRsLogUtility::GetInstance() {
  _NCRsLogUtility* found = g_instance.load(std::memory_order_acquire);
  if (found != nullptr || g_torn_down) return found;
  // Re-entrant: a host accessor that is this same code calls back in here,
  // sees the lookup done and makes the utility itself.
  std::lock_guard<std::recursive_mutex> hold(g_create_lock);
  if (g_instance != nullptr || g_torn_down) return g_instance;
  if (!g_host_looked_up) {
    g_host_looked_up = true;
    auto host =
        reinterpret_cast<HostGetInstanceFn>(platform::HostProgramSymbol(kHostLogUtilitySymbol));
    if (host != nullptr) {
      _NCRsLogUtility* offered = host();
      if (g_instance != nullptr) return g_instance;
      if (offered != nullptr) {
        g_instance = offered;
        return offered;
      }
    }
  }
  _NCRsLogUtility* own = new (std::nothrow) _NCRsLogUtility;
  if (own == nullptr) return nullptr;
  g_owned = true;
  g_instance.store(own, std::memory_order_release);
  return own;
}

_NCRsModuleLog* GetModuleLog(_NCRsLogUtility* utility) {
  if (utility == nullptr) return nullptr;
  std::lock_guard<_NCRsMutex> hold(*utility);
  for (_NCRsModuleLog* log : utility->logs_) {
    if (log->busy() == 0) return log;
  }
  try {
    auto log = std::make_unique<_NCRsModuleLog>(utility->level_, utility->size_limit_);
    utility->logs_.push_back(log.get());
    return log.release();
  } catch (...) {
    return nullptr;  // out of memory: logging does nothing
  }
}

void WriteLog(_NCRsLogUtility* utility, const char* format, ...) {
  _NCRsModuleLog* log = GetModuleLog(utility);
  if (log == nullptr || log->level() == 0) return;
  va_list args;
  va_start(args, format);
  log->WriteV(format, args);
  va_end(args);
}

}  // namespace tolvid
