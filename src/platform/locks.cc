/*
 * Forwards the virtual lock calls to a recursive mutex, so each successful take needs its own
 * release.
 */
#include "platform/locks.h"

namespace util {

CLock::~CLock() = default;

void CCriLock::Lock() { mutex_.lock(); }
void CCriLock::Unlock() { mutex_.unlock(); }
bool CCriLock::TryLock() { return mutex_.try_lock(); }
CCriLock::~CCriLock() = default;

}  // namespace util

namespace platform {

CJXMutex::~CJXMutex() = default;

}  // namespace platform
