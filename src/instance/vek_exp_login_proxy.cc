/*
 * Keeps one shared instance per product key and forwards host calls to it. A forwarding call
 * checks the key, copies the instance's shared pointer out under the registry lock, and enters the
 * instance only after that lock is released. Start is the only path that adds an entry; Stop and
 * the destructor take entries out before stopping them. A second lock guards the proxy pointer,
 * through which the free lookup and the core's installed lookup reach the same registry.
 */
#include "instance/vek_exp_login_proxy.h"

#include <mutex>
#include <new>

#include "core/exp_login_instance.h"
#include "instance/vek_exp_login_impl.h"

namespace tolvid {

namespace {

std::mutex g_proxy_lock;
CVekExpLoginProxy* g_proxy = nullptr;

// Has the plain function signature that Install is given; the return converts the implementation
// pointer to the interface while still sharing ownership.
std::shared_ptr<IExpLoginInstance> LookupForCore(std::u16string_view product_key) {
  return FindInstance(product_key);
}

}  // namespace

// Reads left to right and stops at the first NUL, so a short string is never read past its end.
// "ab" passes at index 2 and "abcdefg" at index 7; with eight units and no NUL the loop runs out
// and the key is refused.
bool CVekExpLoginProxy::IsValidKey(const char16_t* product_key) {
  if (product_key == nullptr || product_key[0] == u'\0' || product_key[1] == u'\0') return false;
  for (int i = 2; i <= 7; ++i) {
    if (product_key[i] == u'\0') return true;
  }
  return false;
}

CVekExpLoginProxy::~CVekExpLoginProxy() {
  std::map<std::u16string, std::shared_ptr<CVekExpLoginImpl>, std::less<>> taken;
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    // Emptying the registry under the lock lets the Stop calls below run without it; they wait for
    // threads inside the instances, and such a thread may itself need a lookup.
    taken.swap(registry_);
  }
  for (auto& [key, instance] : taken) instance->Stop();
}

std::shared_ptr<CVekExpLoginImpl> CVekExpLoginProxy::FindInstance(std::u16string_view product_key) {
  if (product_key.empty()) return nullptr;
  std::lock_guard<util::CCriLock> guard(lock_);
  auto it = registry_.find(product_key);
  // The shared pointer is copied while the lock is still held, so a concurrent Stop can erase the
  // entry but not destroy the instance under the caller.
  return it != registry_.end() ? it->second : nullptr;
}

int32_t CVekExpLoginProxy::Start(const char16_t* product_key, int32_t reserved) {
  if (!IsValidKey(product_key)) return 0;
  std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(product_key);
  if (instance == nullptr) {
    std::shared_ptr<CVekExpLoginImpl> created;
    try {
      created = std::make_shared<CVekExpLoginImpl>(product_key);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    std::lock_guard<util::CCriLock> guard(lock_);
    // Another thread may have registered the key meanwhile: its instance
    // serves the key.
    instance = registry_.emplace(product_key, std::move(created)).first->second;
  }
  // The instance starts outside the lock; a Stop that unregisters it
  // meanwhile makes this Start return 0.
  return instance->Start(product_key, reserved);
}

void CVekExpLoginProxy::Stop(const char16_t* product_key) {
  if (!IsValidKey(product_key)) return;
  std::shared_ptr<CVekExpLoginImpl> instance;
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    auto it = registry_.find(std::u16string_view(product_key));
    if (it == registry_.end()) return;
    // Taking the reference before the erase keeps the instance alive for the Stop call after the
    // lock is released.
    instance = std::move(it->second);
    registry_.erase(it);
  }
  instance->Stop();
}

// An unknown key gives 0 and creates nothing, here and in the other forwarding calls.
int32_t CVekExpLoginProxy::SetValue(const char16_t* product_key, int32_t code, intptr_t value,
                                    int32_t id) {
  if (!IsValidKey(product_key)) return 0;
  const std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(product_key);
  return instance != nullptr ? instance->SetValue(code, value, id) : 0;
}

int32_t CVekExpLoginProxy::GetValue(const char16_t* product_key, int32_t code, void* data) {
  if (!IsValidKey(product_key)) return 0;
  const std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(product_key);
  return instance != nullptr ? instance->GetValue(code, data) : 0;
}

int32_t CVekExpLoginProxy::SignIn(const char16_t* product_key, UserAccountRecord record,
                                  int32_t reserved) {
  if (!IsValidKey(product_key)) return 0;
  const std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(product_key);
  return instance != nullptr ? instance->SignIn(record, reserved) : 0;
}

void CVekExpLoginProxy::SignOut(const char16_t* product_key, int32_t reason) {
  if (!IsValidKey(product_key)) return;
  if (const std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(product_key)) {
    instance->SignOut(reason);
  }
}

int32_t CVekExpLoginProxy::DoAction(const char16_t* product_key, int32_t code, int32_t reserved,
                                    int32_t first, int32_t second) {
  if (!IsValidKey(product_key)) return 0;
  const std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(product_key);
  return instance != nullptr ? instance->DoAction(code, reserved, first, second) : 0;
}

CVekExpLoginProxy* GetExpLoginProxy() {
  std::lock_guard<std::mutex> guard(g_proxy_lock);
  // Created once and kept for the life of the process; a failed allocation
  // is tried again on the next call.
  if (g_proxy == nullptr) {
    g_proxy = new (std::nothrow) CVekExpLoginProxy;
    // Runs once, since later calls find the pointer set. The installed lookup takes the lock held
    // here, so it must not be called from inside Install.
    if (g_proxy != nullptr) ExpLoginInstances().Install(&LookupForCore);
  }
  return g_proxy;
}

std::shared_ptr<CVekExpLoginImpl> FindInstance(std::u16string_view product_key) {
  CVekExpLoginProxy* proxy = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_proxy_lock);
    proxy = g_proxy;
  }
  // The pointer stays valid after its lock is released because the proxy is never deleted.
  return proxy != nullptr ? proxy->FindInstance(product_key) : nullptr;
}

}  // namespace tolvid
