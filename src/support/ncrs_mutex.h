// The lock base of the error-log objects: a re-entrant critical section whose
// only virtual operation is the destructor.
#pragma once

#include <mutex>

namespace tolvid {

class _NCRsMutex {
 public:
  _NCRsMutex() = default;
  _NCRsMutex(const _NCRsMutex&) = delete;
  _NCRsMutex& operator=(const _NCRsMutex&) = delete;
  virtual ~_NCRsMutex() = default;

  // BasicLockable, for std::lock_guard; the owning thread may lock again.
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace tolvid
