// One loaded instance of the suite's login library (VekLogin.so of the
// install folder): loads it, restores the last used account, starts
// sign-ins on the suite's channels, signs out, remembers the last account in
// the user's registry and opens the helper program's sign-in and
// registration pages.
//
// A wrapper is used on one thread (its owner's); the login library reports
// from a thread of its own, so the module object and the current account are
// atomics that that thread may read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "abi/login_abi.h"
#include "login/reg_ok_callback2.h"

namespace tolvid {

class CVekLoginWrapper : public IAccountCallbackW {
 public:
  // Registry key and values of the last account, in the HKCU hive.
  static constexpr char16_t kRegistryKey[] = u"SOFTWARE\\VekTolv";
  static constexpr char16_t kAutoLoginValue[] = u"autoLogin";
  static constexpr char16_t kLastUserValue[] = u"IDLastedU";
  static constexpr char16_t kLastTypeValue[] = u"IDLastedT";
  static constexpr char16_t kLastLValue[] = u"IDLastedL";
  // Channel tags.
  static constexpr char16_t kSuiteChannel[] = u"pcc_marn_tolv";
  static constexpr char16_t kProductChannelPrefix[] = u"pcc_marn_prom_";
  static constexpr char16_t kCredentialChannelPrefix[] = u"pcc_marn_prom_r_";

  CVekLoginWrapper() = default;
  CVekLoginWrapper(const CVekLoginWrapper&) = delete;
  CVekLoginWrapper& operator=(const CVekLoginWrapper&) = delete;
  virtual ~CVekLoginWrapper() = default;

  // The library's events; does nothing here and returns 0.
  int32_t OnAccountEvent(IVekAccountW* account, intptr_t second, intptr_t third, int32_t event,
                         intptr_t value, intptr_t sixth, intptr_t seventh) override;

  // Loads and sets up the library once: 1 when this call did, 0 when it
  // failed or the library was loaded before. The library stays loaded for
  // the life of the process.
  int32_t LoadLoginLibrary();

  // Makes the last used (else the default) account current and publishes
  // its automatic sign-in flag; 1 when there is a current account.
  int32_t RestoreAccount();

  // Sign-ins; 1 when the library started one (the outcome comes as an event).
  int32_t SignInForProduct(const char16_t* product_key);
  int32_t SignInSuite();
  int32_t SignInChosen();
  int32_t SignInWithCredential(int32_t auto_login, const char16_t* product_key,
                               const char16_t* name, const char16_t* credential, int32_t remember);

  // 1 when an account was signed out or the library is not loaded; 0 when
  // there was no account.
  int32_t SignOutAccount();

  // Remembers the last successful account in the registry; nothing for a
  // null name.
  void SaveLastAccount(int32_t account_type, const char16_t* user_name);

  // Starts the helper program's sign-in page; the launch result, 0 when the
  // program is missing.
  int32_t OpenLoginPage(uint32_t parent, const char16_t* product_key, const char16_t* config,
                        const char16_t* title);

  // Starts the helper program's registration page; 1 when the program
  // exists.
  int32_t OpenRegisterPage(uint32_t parent, const char16_t* product_key);

  bool loaded() const { return loaded_.load() != 0; }
  IVekLoginModuleW* module() const { return module_.load(); }
  IVekAccountW* current_account() const { return current_.load(); }
  void set_current_account(IVekAccountW* account) { current_.store(account); }

  // The channel tag of a product's sign-in: `prefix` + key, or the suite's
  // own channel for an empty key or "tolv" (any case).
  static std::u16string ChannelTag(const char16_t* prefix, const char16_t* product_key);
  // The path of the login library in the install folder.
  static std::u16string LoginLibraryPath();
  // The path of the helper program in the install folder.
  static std::u16string HelperProgramPath();

 private:
  int32_t ChannelSignIn(IVekAccountW* account, const std::u16string& tag);

  std::atomic<int32_t> loaded_{0};
  std::atomic<IVekLoginModuleW*> module_{nullptr};
  std::atomic<IVekAccountW*> current_{nullptr};
  std::u16string last_user_name_;
  int32_t last_account_type_ = 0;
  CRegOKCallback2 sign_in_callback_;
};

}  // namespace tolvid
