// The login service window's owner: the login service, told of the login
// library's outcomes and of every request record the window receives. Every
// operation runs on the window's thread, except an account event that
// arrives while the window is gone.
#pragma once

#include <cstdint>

#include "abi/login_abi.h"

namespace tolvid {

class ILoginCallback {
 public:
  virtual int32_t OnLoginSucceeded(IVekAccountW* account, intptr_t data) = 0;
  virtual int32_t OnLoginFailed(intptr_t reserved, intptr_t value, intptr_t reserved2,
                                intptr_t second_value) = 0;
  virtual int32_t OnExpLoginResult(int32_t success, int32_t error_code) = 0;
  // Request records: the bytes of the WM_COPYDATA (null when empty) and
  // their count, which need not match the record's size.
  virtual int32_t OnLoginRequest(const void* record, uint32_t size) = 0;
  virtual int32_t OnLogoutRequest(const void* record, uint32_t size) = 0;
  virtual int32_t OnStateRequest(const void* record, uint32_t size) = 0;
  virtual int32_t OnCommandRequest(const void* record, uint32_t size) = 0;
  virtual ~ILoginCallback() = default;
};

}  // namespace tolvid
