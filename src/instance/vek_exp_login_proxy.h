// The process-wide experience-login object that CreateExpLogin hands out: a
// registry of one instance per product key that checks the key of every call
// and forwards it.
//
// Lock order of the library. Locks are taken only in this order, and every
// lock not named in a chain is a leaf: while it is held no other lock is
// taken, no call leaves the object that owns it, and nothing waits.
//   0. the process-objects lock (CProcessObjects), taken only by an
//      instance's Start and Stop, which run with no lock of the library
//      held (the registry calls them outside its lock); under it, in
//      bring-up, the property store loader's lock (then the store's own
//      locks), the HTTP task manager's creation lock and its CJXMutex, and
//      the task manager's creation lock. The tear-down of the last Stop runs
//      with it released (HttpUninit joins the network thread, whose outcome
//      callbacks, flows and Notify take the registry, gate, task and HTTP
//      manager locks), under a flag that keeps a racing Start waiting until
//      the tear-down has ended; that Start then brings everything up afresh.
//      A Start waiting there holds no lock, so the network thread never
//      waits for it (a broadcast to a window of its thread ends by the
//      send's timeout).
//   1. the proxy's creation lock (GetExpLoginProxy), then
//   2. the registry lock of CVekExpLoginProxy;
//   leaves: each instance's call gate (CCallGate) and its state lock, the
//   timer manager's lock (CTimerHandlerMgr), the client-list lock and the
//   window link lock of CNotifyWnd, the locks of CTimerTrack, CTimerPassDay,
//   CTimerHandler, CUserInfoData and CGlobalPropertyCache.
// No lock of the library is held across a join (HttpUninit), a callback into
// a host or a handler, a broadcast or any other window send, or a wait for
// another thread; Stop runs, and waits for the threads inside the instance,
// with no lock held. The stores keep their own order: a store manager's lock
// is never held while a store's lock is taken, and privilege-side store
// locks come before task-side ones.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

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
  // Unregisters the instance, then stops it: when Stop returns no lookup
  // finds it and no thread runs inside it (a caller inside it further up
  // its own stack excepted).
  void Stop(const char16_t* product_key) override;
  int32_t SetValue(const char16_t* product_key, int32_t code, intptr_t value, int32_t id) override;
  int32_t GetValue(const char16_t* product_key, int32_t code, void* data) override;
  int32_t SignIn(const char16_t* product_key, UserAccountRecord record, int32_t reserved) override;
  void SignOut(const char16_t* product_key, int32_t reason) override;
  int32_t DoAction(const char16_t* product_key, int32_t code, int32_t reserved, int32_t first,
                   int32_t second) override;
  // Stops and destroys every instance.
  virtual ~CVekExpLoginProxy();

  // The registered instance of the key, kept alive by the reference; null
  // for an unknown, null or empty key. The registry lock is held for the
  // lookup only.
  std::shared_ptr<CVekExpLoginImpl> FindInstance(std::u16string_view product_key);

  // The key check: 2 to 7 UTF-16 code units before the NUL; reads at most 8.
  static bool IsValidKey(const char16_t* product_key);

 private:
  util::CCriLock lock_;
  std::map<std::u16string, std::shared_ptr<CVekExpLoginImpl>, std::less<>> registry_;
};

// The process-wide proxy, created on the first call (which also installs the
// instance lookup of the window and Notify); null when it cannot be
// allocated.
CVekExpLoginProxy* GetExpLoginProxy();

// The proxy's FindInstance; null while no proxy exists.
std::shared_ptr<CVekExpLoginImpl> FindInstance(std::u16string_view product_key);
inline std::shared_ptr<CVekExpLoginImpl> FindInstance(const char16_t* product_key) {
  return product_key == nullptr ? nullptr : FindInstance(std::u16string_view(product_key));
}

}  // namespace tolvid
