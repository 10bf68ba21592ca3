// The daily privilege status store of a product key: one status record per
// privilege for the signed-in user's day. The operations below are the ones
// the instance uses.
#pragma once

#include <cstdint>
#include <string>

namespace tolvid {

class CTodayPrivStatus {
 public:
  virtual ~CTodayPrivStatus() = default;
  // 1 when the user has obtained the privilege.
  virtual int32_t IsGot(int32_t privilege_id) = 0;
  // Marks a present privilege obtained at `time` and publishes it; 1, or 0
  // when absent.
  virtual int32_t MarkGot(int32_t privilege_id, int32_t time) = 0;
  // Re-reads the host's switch of the privilege and publishes on a change.
  virtual void RefreshSwitch(int32_t privilege_id) = 0;
};

// The store of the product key, created on demand; null when no store can
// be obtained.
CTodayPrivStatus* GetTodayPrivStatus(const std::u16string& product_key);

}  // namespace tolvid
