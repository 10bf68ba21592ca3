// The process-wide experience-login object that CreateExpLogin hands out: a
// registry of one instance per product key that checks the key of every call
// and forwards it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/locks.h"
#include "tolvid/exp_login.h"

namespace tolvid {

class CVekExpLoginImpl;

class CVekExpLoginProxy : public IVekExpLogin {
 public:
  CVekExpLoginProxy() = default;
  CVekExpLoginProxy(const CVekExpLoginProxy&) = delete;
  CVekExpLoginProxy& operator=(const CVekExpLoginProxy&) = delete;

  int32_t Start(const char16_t* product_key, int32_t reserved) override;
  void Stop(const char16_t* product_key) override;
  int32_t SetValue(const char16_t* product_key, int32_t code, intptr_t value, int32_t id) override;
  int32_t GetValue(const char16_t* product_key, int32_t code, void* data) override;
  int32_t SignIn(const char16_t* product_key, UserAccountRecord record, int32_t reserved) override;
  void SignOut(const char16_t* product_key, int32_t reason) override;
  int32_t DoAction(const char16_t* product_key, int32_t code, int32_t reserved, int32_t first,
                   int32_t second) override;
  // Stops and destroys every instance.
  virtual ~CVekExpLoginProxy();

  // The registered instance of the key, or null (also for a null or empty
  // key). The registry lock is held for the lookup only.
  CVekExpLoginImpl* FindInstance(const char16_t* product_key);

  // The key check: 2 to 7 UTF-16 code units before the NUL; reads at most 8.
  static bool IsValidKey(const char16_t* product_key);

 private:
  util::CCriLock lock_;
  std::map<std::u16string, CVekExpLoginImpl*> registry_;
};

// The process-wide proxy, created on the first call; null when it cannot be
// allocated.
CVekExpLoginProxy* GetExpLoginProxy();

// The proxy's FindInstance; null while no proxy exists.
CVekExpLoginImpl* FindInstance(const char16_t* product_key);
inline CVekExpLoginImpl* FindInstance(const std::u16string& product_key) {
  return FindInstance(product_key.c_str());
}

}  // namespace tolvid
