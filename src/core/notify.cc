/*
 * Passes a record to the product's instance in two steps: for three codes a handler sees a
 * size-checked copy first, then the clients are sent the caller's own bytes. The results of both
 * steps are ignored, so 1 means that an instance was found, not that anything was delivered.
 */
#include "core/notify.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "core/exp_login_instance.h"
#include "tolvid/records.h"

namespace tolvid {

namespace {

// A zero-filled T holding the record's bytes, when the record reaches at
// least `needed` bytes; else false.
template <class T>
bool CopyRecord(const void* record, uint32_t size, size_t needed, T* out) {
  std::memset(out, 0, sizeof(T));
  if (record == nullptr || size < needed) return false;
  // A longer record is cut to T, and a shorter accepted one leaves the tail zero.
  std::memcpy(out, record, std::min<size_t>(size, sizeof(T)));
  return true;
}

// The bytes a pre-broadcast handler reads: up to the end of its last field.
constexpr size_t kSignInResultNeeded =
    offsetof(SignInResultRecord, error_code) + sizeof(SignInResultRecord::error_code);
constexpr size_t kSignOutNeeded = offsetof(SignOutRecord, reason) + sizeof(SignOutRecord::reason);
constexpr size_t kAwardResultNeeded =
    offsetof(AwardResultRecord, result) + sizeof(AwardResultRecord::result);
// Pins the record layouts: a moved field would change which sizes are accepted.
static_assert(kSignInResultNeeded == 20 && kSignOutNeeded == 12 && kAwardResultNeeded == 12);

}  // namespace

int32_t Notify(const std::u16string& product_key, uint32_t code, const void* record,
               uint32_t size) {
  // The shared pointer keeps the instance alive through both the handler and the broadcast.
  const std::shared_ptr<IExpLoginInstance> instance = ExpLoginInstances().Find(product_key);
  if (instance == nullptr) return 0;
  switch (code) {
    case kNotifySignInResult: {
      SignInResultRecord copy;
      const bool has = CopyRecord(record, size, kSignInResultNeeded, &copy);
      instance->OnSignInResult(has ? &copy : nullptr);
      break;
    }
    case kNotifySignOut: {
      SignOutRecord copy;
      const bool has = CopyRecord(record, size, kSignOutNeeded, &copy);
      instance->OnSignOut(has ? &copy : nullptr);
      // Tested after the handler, so a quiet sign-out is still processed by the instance and only
      // the clients are not told.
      if (has && copy.reason == kQuietMarker) return 1;
      break;
    }
    case kNotifyAwardResult: {
      AwardResultRecord copy;
      const bool has = CopyRecord(record, size, kAwardResultNeeded, &copy);
      instance->OnAwardResult(has ? &copy : nullptr);
      break;
    }
    default:
      break;
  }
  // Sends the original pointer and size, so a record too short for its handler still goes out.
  instance->Broadcast(code, record, size);
  return 1;
}

}  // namespace tolvid
