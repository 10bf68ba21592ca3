/*
 * Holds the sign-in values in a named file mapping, so that processes opening the same name see
 * the same state. The accessors go through Load and Store, which treat the block as an array of
 * 32-bit integers addressed by byte offset. MarkPending records a time in whole seconds and
 * PendingAgeSeconds measures from it, both on one replaceable tick source.
 */
#include "login/login_shared_state.h"

#include <atomic>
#include <memory>

#include "platform/clock.h"
#include "platform/named_objects.h"

namespace tolvid {
namespace {

std::atomic<uint32_t (*)()> g_tick_source{nullptr};

}  // namespace

uint32_t LoginTickCount() {
  uint32_t (*source)() = g_tick_source.load();
  return source != nullptr ? source() : platform::GetTickCount();
}

// Null restores the platform clock.
void SetLoginTickSource(uint32_t (*source)()) { g_tick_source.store(source); }

CLoginSharedState& CLoginSharedState::Get() {
  // Never destroyed: another thread may still read the values at exit.
  static CLoginSharedState* state = new CLoginSharedState();
  return *state;
}

// The values start out in the object's own array, so if the mapping cannot be created the
// accessors still work, but the state is private to this process.
CLoginSharedState::CLoginSharedState() : values_(local_) {
  bool created = false;
  std::unique_ptr<platform::FileMapping> mapping =
      platform::FileMapping::Create(kMappingName, sizeof(LoginSharedValues), &created);
  if (mapping == nullptr) return;
  values_ = reinterpret_cast<int32_t*>(mapping->data());
  // The mapping stays mapped until the process ends: the login library's
  // thread may still write a value while static objects are destroyed.
  mapping_ = mapping.release();
  // Only the creator writes the initial -1; a process that opens an existing mapping must keep the
  // state already there.
  if (created) Store(offsetof(LoginSharedValues, sign_in_state), -1);
}

int32_t CLoginSharedState::Load(size_t offset) const {
  // Byte offset 8, for example, selects element 2. Relaxed access keeps each value whole but
  // orders nothing between different values.
  return std::atomic_ref<int32_t>(values_[offset / 4]).load(std::memory_order_relaxed);
}

void CLoginSharedState::Store(size_t offset, int32_t v) {
  std::atomic_ref<int32_t>(values_[offset / 4]).store(v, std::memory_order_relaxed);
}

int32_t CLoginSharedState::sign_in_state() const {
  return Load(offsetof(LoginSharedValues, sign_in_state));
}
void CLoginSharedState::set_sign_in_state(int32_t v) {
  Store(offsetof(LoginSharedValues, sign_in_state), v);
}
int32_t CLoginSharedState::pending() const { return Load(offsetof(LoginSharedValues, pending)); }
void CLoginSharedState::set_pending(int32_t v) { Store(offsetof(LoginSharedValues, pending), v); }
int32_t CLoginSharedState::pending_time() const {
  return Load(offsetof(LoginSharedValues, pending_time));
}
int32_t CLoginSharedState::fast_dialog() const {
  return Load(offsetof(LoginSharedValues, fast_dialog));
}
void CLoginSharedState::set_fast_dialog(int32_t v) {
  Store(offsetof(LoginSharedValues, fast_dialog), v);
}

void CLoginSharedState::MarkPending() {
  Store(offsetof(LoginSharedValues, pending_time), static_cast<int32_t>(LoginTickCount() / 1000));
  set_pending(1);
}

uint32_t CLoginSharedState::PendingAgeSeconds() const {
  const int64_t now = static_cast<int64_t>(LoginTickCount() / 1000);
  const int64_t then = static_cast<int64_t>(static_cast<uint32_t>(pending_time()));
  // The distance is taken in 64 bits and in either direction: 100 and 130 give 30 whichever is the
  // stored time, where an unsigned subtraction could wrap to a huge age.
  return static_cast<uint32_t>(now > then ? now - then : then - now);
}

}  // namespace tolvid
