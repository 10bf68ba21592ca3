/*
 * Maps each product key to one owned login instance and forwards calls to it after checking the
 * key. Start creates the instance on first use and Stop destroys it; the other calls only look it
 * up and return 0 or do nothing when there is none. One lock guards the registry, and a separate
 * one guards the pointer to the process-wide proxy.
 */
#include "core/vek_exp_login_proxy.h"

#include <mutex>
#include <new>

#include "core/vek_exp_login_impl.h"

namespace tolvid {

namespace {

std::mutex g_proxy_lock;
CVekExpLoginProxy* g_proxy = nullptr;

}  // namespace

bool CVekExpLoginProxy::IsValidKey(const char16_t* product_key) {
  if (product_key == nullptr || product_key[0] == u'\0' || product_key[1] == u'\0') return false;
  // The position of the first NUL is the key's length: "tolv" ends at index 4 and passes, while a
  // key of eight units has no NUL up to index 7 and is refused without reading further.
  for (int i = 2; i <= 7; ++i) {
    if (product_key[i] == u'\0') return true;
  }
  return false;
}

CVekExpLoginProxy::~CVekExpLoginProxy() {
  std::lock_guard<util::CCriLock> guard(lock_);
  for (auto& [key, instance] : registry_) {
    instance->Stop();
    delete instance;
    instance = nullptr;
  }
  registry_.clear();
}

// The registry keeps ownership of the returned pointer; Stop for the key or the proxy's destructor
// deletes the object.
CVekExpLoginImpl* CVekExpLoginProxy::FindInstance(const char16_t* product_key) {
  if (product_key == nullptr || product_key[0] == u'\0') return nullptr;
  std::lock_guard<util::CCriLock> guard(lock_);
  auto it = registry_.find(product_key);
  return it != registry_.end() ? it->second : nullptr;
}

int32_t CVekExpLoginProxy::Start(const char16_t* product_key, int32_t reserved) {
  if (!IsValidKey(product_key)) return 0;
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    auto it = registry_.find(product_key);
    // Starting under the lock keeps Stop on another thread from deleting the instance during the
    // call.
    if (it != registry_.end()) return it->second->Start(product_key, reserved);
  }
  // The constructor runs without the registry lock, so the key may be registered by someone else
  // before the lock is taken again below.
  auto* created = new (std::nothrow) CVekExpLoginImpl(product_key);
  if (created == nullptr) return 0;
  std::lock_guard<util::CCriLock> guard(lock_);
  // emplace leaves an existing entry alone, so `it` points to the instance that serves the key in
  // either case.
  auto [it, inserted] = registry_.emplace(product_key, created);
  // Another thread registered the key meanwhile: its instance serves the key.
  if (!inserted) delete created;
  return it->second->Start(product_key, reserved);
}

void CVekExpLoginProxy::Stop(const char16_t* product_key) {
  if (!IsValidKey(product_key)) return;
  // Held until the entry is erased, so a lookup finds either a registered instance or nothing,
  // never a deleted one.
  std::lock_guard<util::CCriLock> guard(lock_);
  auto it = registry_.find(product_key);
  if (it == registry_.end()) return;
  it->second->Stop();
  delete it->second;
  registry_.erase(it);
}

int32_t CVekExpLoginProxy::SetValue(const char16_t* product_key, int32_t code, intptr_t value,
                                    int32_t id) {
  if (!IsValidKey(product_key)) return 0;
  CVekExpLoginImpl* instance = FindInstance(product_key);
  // FindInstance has released the registry lock, so the instance's own work does not hold up calls
  // for other keys.
  return instance != nullptr ? instance->SetValue(code, value, id) : 0;
}

int32_t CVekExpLoginProxy::GetValue(const char16_t* product_key, int32_t code, void* data) {
  if (!IsValidKey(product_key)) return 0;
  CVekExpLoginImpl* instance = FindInstance(product_key);
  return instance != nullptr ? instance->GetValue(code, data) : 0;
}

int32_t CVekExpLoginProxy::SignIn(const char16_t* product_key, UserAccountRecord record,
                                  int32_t reserved) {
  if (!IsValidKey(product_key)) return 0;
  CVekExpLoginImpl* instance = FindInstance(product_key);
  return instance != nullptr ? instance->SignIn(record, reserved) : 0;
}

void CVekExpLoginProxy::SignOut(const char16_t* product_key, int32_t reason) {
  if (!IsValidKey(product_key)) return;
  if (CVekExpLoginImpl* instance = FindInstance(product_key)) instance->SignOut(reason);
}

int32_t CVekExpLoginProxy::DoAction(const char16_t* product_key, int32_t code, int32_t reserved,
                                    int32_t first, int32_t second) {
  if (!IsValidKey(product_key)) return 0;
  CVekExpLoginImpl* instance = FindInstance(product_key);
  return instance != nullptr ? instance->DoAction(code, reserved, first, second) : 0;
}

CVekExpLoginProxy* GetExpLoginProxy() {
  std::lock_guard<std::mutex> guard(g_proxy_lock);
  // Created once and kept for the life of the process; a failed allocation
  // is tried again on the next call.
  if (g_proxy == nullptr) g_proxy = new (std::nothrow) CVekExpLoginProxy;
  return g_proxy;
}

CVekExpLoginImpl* FindInstance(const char16_t* product_key) {
  CVekExpLoginProxy* proxy = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_proxy_lock);
    // Only the pointer is read under this lock; it is released before the registry lock is taken,
    // so the two are not nested here.
    proxy = g_proxy;
  }
  return proxy != nullptr ? proxy->FindInstance(product_key) : nullptr;
}

}  // namespace tolvid
