// The experience-login interface that CreateExpLogin hands out. One object per
// process serves every client product of the process; each call names its
// product by a key of 2 to 7 UTF-16 code units (NUL-terminated, compared
// case-sensitively). A key that is null, shorter than 2 or longer than 7 code
// units makes every operation return 0 (or do nothing).
#pragma once

#include <cstdint>

#include "tolvid/records.h"

namespace tolvid {

// Slot order is part of the binary interface: Start, Stop, SetValue,
// GetValue, SignIn, SignOut, DoAction. Every operation may be called from any
// thread; the thread that calls Start must pump messages (VekPumpMessages).
class IVekExpLogin {
 public:
  // Starts the product's instance (creating it for a new key); reserved must
  // be 0. Returns 1 when started, 0 on failure or when already started. A key
  // whose Start failed stays registered until Stop.
  virtual int32_t Start(const char16_t* product_key, int32_t reserved) = 0;

  // Stops and forgets the product's instance; nothing for an unknown key.
  virtual void Stop(const char16_t* product_key) = 0;

  // Sets a value: code 100 the data folder (value points to a NUL-terminated
  // wide text; works before Start), 500001 a task switch value and 400001 a
  // privilege switch value for `id`, 400002 a privilege granted locally.
  // Returns 1 when taken, else 0.
  virtual int32_t SetValue(const char16_t* product_key, int32_t code, intptr_t value,
                           int32_t id) = 0;

  // Reserved: returns 0 for every code.
  virtual int32_t GetValue(const char16_t* product_key, int32_t code, void* data) = 0;

  // Signs the user of `record` in and starts the sign-in work, whose outcome
  // is broadcast as code 791. Returns 1 when that work started or the user is
  // already signed in, 0 otherwise (also while a sign-in is under way).
  virtual int32_t SignIn(const char16_t* product_key, UserAccountRecord record,
                         int32_t reserved) = 0;

  // Signs the user out and broadcasts 792, unless reason is kQuietMarker.
  virtual void SignOut(const char16_t* product_key, int32_t reason) = 0;

  // Member actions of a signed-in user: 100 award task `first` later, 200
  // award `second` (1-99) for task `first` (1000 and up), 201 change the
  // score by `first`. Results as documented for each code.
  virtual int32_t DoAction(const char16_t* product_key, int32_t code, int32_t reserved,
                           int32_t first, int32_t second) = 0;

 protected:
  // The object belongs to the library; hosts never destroy it.
  ~IVekExpLogin() = default;
};

}  // namespace tolvid
