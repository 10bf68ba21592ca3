// The login-manager interface that CreateVekLoginMgr hands out: any process
// asks the suite's login service, through its window, to show the sign-in
// dialog, sign out or run an account command.
#pragma once

#include <cstdint>

namespace tolvid {

// Slot order is part of the binary interface: Init, Uninit, ShowLogin,
// Logout, Reserved, Query, Command, HasAutoLogin, IsTrayRunning, destructor.
// Every operation may be called from any thread.
class IVekLoginMgr {
 public:
  // Marks the manager initialised; returns 1.
  virtual int32_t Init(int32_t ignored) = 0;

  // Clears the initialised mark.
  virtual void Uninit(int32_t ignored) = 0;

  // Asks the login service to sign in (flags: 1 silent with the stored
  // account, 2 show the dialog, 4 unconditionally, 8 text is the title, 16
  // the suite's own channel). Returns 1 when the request was sent.
  virtual int32_t ShowLogin(const char16_t* product_key, uint32_t parent_window, int32_t flags,
                            const char16_t* text) = 0;

  // Asks the login service to sign out; 1 when the request was sent.
  virtual int32_t Logout(const char16_t* product_key, const char16_t* text, int32_t first,
                         int32_t second) = 0;

  // Reserved; returns 0.
  virtual int32_t Reserved(int32_t a, int32_t b, int32_t c, int32_t d) = 0;

  // Code 1000: the pending sign-in flag; 1001: whether the user centre is
  // switched off. Writes *result and returns 1 for those codes, else 0.
  virtual int32_t Query(int32_t ignored, int32_t code, int64_t* result) = 0;

  // Runs an account command (727, 728, 729 for the suite's own product;
  // others are forwarded to the login service).
  virtual int32_t Command(const char16_t* product_key, int32_t code, const char16_t* text,
                          intptr_t data, int32_t value) = 0;

  // 1 when the stored account signs in automatically.
  virtual int32_t HasAutoLogin(const char16_t* product_key) = 0;

  // 1 when the suite's tray account window exists.
  virtual int32_t IsTrayRunning(const char16_t* product_key) = 0;

  // The destructor's slots come last. On Windows the platform's usual
  // compiler gives it one slot and GCC (mingw-w64) two, so the slots above
  // match between the two and hosts never destroy the object through this
  // interface (it is the library's, statically allocated).
  virtual ~IVekLoginMgr() = default;
};

}  // namespace tolvid
