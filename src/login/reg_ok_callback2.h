// The event interface handed to the login library with a credential
// sign-in: on success it applies the sign-in's automatic sign-in flag and
// keeps the account as the library's default; every event then goes on to
// the wrapper.
#pragma once

#include <atomic>
#include <cstdint>

#include "abi/login_abi.h"

namespace tolvid {

class CVekLoginWrapper;

class CRegOKCallback2 : public IAccountCallbackW {
 public:
  CRegOKCallback2() = default;
  CRegOKCallback2(const CRegOKCallback2&) = delete;
  CRegOKCallback2& operator=(const CRegOKCallback2&) = delete;

  // Called by the library (any thread). Returns 0.
  int32_t OnAccountEvent(IVekAccountW* account, intptr_t second, intptr_t third, int32_t event,
                         intptr_t value, intptr_t sixth, intptr_t seventh) override;

  // Set by the credential sign-in before the library can report.
  void Arm(int32_t auto_login, CVekLoginWrapper* wrapper);

 private:
  std::atomic<int32_t> auto_login_{0};
  std::atomic<CVekLoginWrapper*> wrapper_{nullptr};
};

}  // namespace tolvid
