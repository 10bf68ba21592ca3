#include "core/notify.h"

#include <cstring>

#include "core/vek_exp_login_impl.h"
#include "core/vek_exp_login_proxy.h"
#include "tolvid/records.h"

namespace tolvid {

namespace {

// A copy of the record when it is at least as long as T, else nothing.
template <class T>
bool CopyRecord(const void* record, uint32_t size, T* out) {
  if (record == nullptr || size < sizeof(T)) return false;
  std::memcpy(out, record, sizeof(T));
  return true;
}

}  // namespace

int32_t Notify(const std::u16string& product_key, uint32_t code, const void* record,
               uint32_t size) {
  CVekExpLoginImpl* instance = FindInstance(product_key);
  if (instance == nullptr) return 0;
  switch (code) {
    case kNotifySignInResult: {
      SignInResultRecord copy;
      instance->OnSignInResult(CopyRecord(record, size, &copy) ? &copy : nullptr);
      break;
    }
    case kNotifySignOut: {
      SignOutRecord copy;
      const bool has_record = CopyRecord(record, size, &copy);
      instance->OnSignOut(has_record ? &copy : nullptr);
      if (has_record && copy.reason == kQuietMarker) return 1;
      break;
    }
    case kNotifyAwardResult: {
      AwardResultRecord copy;
      instance->OnAwardResult(CopyRecord(record, size, &copy) ? &copy : nullptr);
      break;
    }
    default:
      break;
  }
  instance->window().Broadcast(code, record, size);
  return 1;
}

}  // namespace tolvid
