/*
 * Passes the login library's account events on to the wrapper given by Arm, after saving a
 * signed-in account and making it the default. Arm must run first: while the wrapper is null, an
 * event is dropped with 0.
 */
#include "login/reg_ok_callback2.h"

#include "login/vek_login_wrapper.h"

namespace tolvid {

void CRegOKCallback2::Arm(int32_t auto_login, CVekLoginWrapper* wrapper) {
  // Stored before the wrapper, so an event that sees the newly stored wrapper also sees its flag.
  auto_login_.store(auto_login);
  wrapper_.store(wrapper);
}

int32_t CRegOKCallback2::OnAccountEvent(IVekAccountW* account, intptr_t second, intptr_t third,
                                        int32_t event, intptr_t value, intptr_t sixth,
                                        intptr_t seventh) {
  CVekLoginWrapper* wrapper = wrapper_.load();
  if (wrapper == nullptr) return 0;
  if (event == kAccountEventSignedIn) {
    IVekLoginModuleW* module = wrapper->module();
    if (module != nullptr) {
      if (account != nullptr) account->SetAutoLogin(auto_login_.load());
      module->SaveAccount(account);
      module->SetDefaultAccount(account);
    }
  }
  wrapper->OnAccountEvent(account, second, third, event, value, sixth, seventh);
  return 0;
}

}  // namespace tolvid
