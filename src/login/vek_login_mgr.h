// The login manager that CreateVekLoginMgr hands out: it packs each request
// into a record and sends it to the login service window, or to the tray
// account window when there is no service; for the suite's own product it
// also starts and stops the service in the calling process.
#pragma once

#include <atomic>
#include <cstdint>

#include "tolvid/login_mgr.h"

namespace tolvid {

class CVekLoginMgr : public IVekLoginMgr {
 public:
  static constexpr char16_t kTrayClass[] = u"JxVekTrayTolvId";
  static constexpr char16_t kExpLoginMgrClass[] = u"JxVekExpLoginMgr";
  static constexpr uint32_t kSendTimeoutMs = 1000;
  // The window parameter of a request sent to the tray window instead.
  static constexpr uintptr_t kTrayWindowParameter = 111;

  // The process's login manager.
  static CVekLoginMgr& Instance();

  CVekLoginMgr() = default;
  ~CVekLoginMgr() override = default;

  int32_t Init(int32_t ignored) override;
  void Uninit(int32_t ignored) override;
  int32_t ShowLogin(const char16_t* product_key, uint32_t parent_window, int32_t flags,
                    const char16_t* text) override;
  int32_t Logout(const char16_t* product_key, const char16_t* text, int32_t first,
                 int32_t second) override;
  int32_t Reserved(int32_t a, int32_t b, int32_t c, int32_t d) override;
  int32_t Query(int32_t ignored, int32_t code, int64_t* result) override;
  int32_t Command(const char16_t* product_key, int32_t code, const char16_t* text, intptr_t data,
                  int32_t value) override;
  int32_t HasAutoLogin(const char16_t* product_key) override;
  int32_t IsTrayRunning(const char16_t* product_key) override;

  // Sends a request to the service window (else the tray window): the
  // reply, 0 when the send failed, -1 when neither window exists.
  static intptr_t SendRequest(uint32_t code, const void* record, uint32_t size);
  // Starts the helper program's sign-in page directly.
  static int32_t OpenLoginPageDirectly();

 private:
  std::atomic<int32_t> initialised_{0};
};

// Whether the user centre is switched off, from the site user-interface
// module's "usercenter_all" item; computed once per process.
int32_t UserCentreSwitchedOff();

}  // namespace tolvid
