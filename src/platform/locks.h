// Locks: the re-entrant critical section of the library and the mutex base of
// its shared objects. Both are BasicLockable (lock/unlock) for std guards.
#pragma once

#include <mutex>

#include "platform/export.h"

namespace util {

// A lock interface: Lock, Unlock, TryLock, destructor, in that slot order.
class VEK_PLATFORM_EXPORT CLock {
 public:
  CLock() = default;
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;
  // Blocks until the calling thread holds the lock.
  virtual void Lock() = 0;
  // Releases one hold of the calling thread.
  virtual void Unlock() = 0;
  // Takes the lock when free (or already held by the caller); true when taken.
  virtual bool TryLock() = 0;
  virtual ~CLock();

  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool try_lock() { return TryLock(); }
};

// A re-entrant critical section: the owning thread may take it again.
class VEK_PLATFORM_EXPORT CCriLock : public CLock {
 public:
  CCriLock() = default;
  void Lock() override;
  void Unlock() override;
  bool TryLock() override;
  ~CCriLock() override;

 private:
  std::recursive_mutex mutex_;
};

}  // namespace util

namespace platform {

// A re-entrant critical section whose only virtual operation is its
// destructor; the base of stores, store managers, task contexts, the timer
// manager and the user information store.
class VEK_PLATFORM_EXPORT CJXMutex {
 public:
  CJXMutex() = default;
  CJXMutex(const CJXMutex&) = delete;
  CJXMutex& operator=(const CJXMutex&) = delete;
  virtual ~CJXMutex();

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace platform

using platform::CJXMutex;
