// The login state that every process of the user shares: four 32-bit values
// in the named mapping "jxvek_lo" of the runtime folder, -1/0/0/0 when it is
// first created. Values are read and written one at a time without a lock;
// the last writer wins.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
class FileMapping;
}

namespace tolvid {

// The layout of the mapping.
struct LoginSharedValues {
  int32_t sign_in_state;  // -1 not yet determined, 0 signed out, 1 signed in
  int32_t pending;        // a sign-in is pending
  int32_t pending_time;   // seconds of the tick count when pending was set
  int32_t fast_dialog;    // 1 after a successful experience sign-in, -1 after a failed one
};
static_assert(sizeof(LoginSharedValues) == 16);
static_assert(offsetof(LoginSharedValues, pending) == 4);
static_assert(offsetof(LoginSharedValues, pending_time) == 8);
static_assert(offsetof(LoginSharedValues, fast_dialog) == 12);

class CLoginSharedState {
 public:
  // The mapping's name in the runtime folder.
  static constexpr char16_t kMappingName[] = u"jxvek_lo";
  // A pending sign-in older than this is ignored by ShowLogin.
  static constexpr int32_t kPendingLimitSeconds = 30;

  // The process's view of the shared values; a process that cannot open the
  // mapping keeps its own copy.
  static CLoginSharedState& Get();

  int32_t sign_in_state() const;
  void set_sign_in_state(int32_t v);
  int32_t pending() const;
  void set_pending(int32_t v);
  int32_t pending_time() const;
  int32_t fast_dialog() const;
  void set_fast_dialog(int32_t v);

  // Sets the pending time to now, then the pending flag.
  void MarkPending();
  // Seconds between now and the pending time (absolute difference).
  uint32_t PendingAgeSeconds() const;

 private:
  CLoginSharedState();
  int32_t Load(size_t offset) const;
  void Store(size_t offset, int32_t v);

  platform::FileMapping* mapping_ = nullptr;  // never unmapped
  int32_t* values_;                           // 4 values, in the mapping or in local_
  int32_t local_[4] = {-1, 0, 0, 0};
};

// The tick count the login subsystem uses (the platform's, unless a test has
// set another source).
uint32_t LoginTickCount();
// Replaces the tick source for tests; null restores the platform's.
void SetLoginTickSource(uint32_t (*source)());

}  // namespace tolvid
