/*
 * Checks that util::CCriLock can be taken repeatedly by its owner and keeps another thread out
 * until every take is undone.
 */
#include "platform/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(CCriLock, ReentrantForOwnerExclusiveForOthers) {
  util::CCriLock lock;
  lock.Lock();
  EXPECT_TRUE(lock.TryLock());  // the owner may take it again
  std::atomic<bool> other_took{true};
  std::thread([&] {
    other_took = lock.TryLock();
    if (other_took) lock.Unlock();
  }).join();
  EXPECT_FALSE(other_took);
  // Two calls, one for Lock and one for TryLock.
  lock.Unlock();
  lock.Unlock();
  std::thread([&] {
    other_took = lock.TryLock();
    if (other_took) lock.Unlock();
  }).join();
  EXPECT_TRUE(other_took);
}

}  // namespace
