#include "support/share_data.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/folders.h"
#include "platform/module.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "support/log_utility.h"

namespace tolvid {
namespace {

constexpr char16_t kShareDataModule[] = u"VekExpData.dll";
constexpr char16_t kInitName[] = u"tolv";

// Lock order: g_load_lock, then the store's own locks (the store never calls
// back into the loader).
std::mutex g_load_lock;
std::atomic<expdata::IShareData*> g_store{nullptr};
// Successful loads not yet undone, under g_load_lock. Instances of several
// product keys share the store: one whose start fails undoes only its own load.
int g_loads = 0;

// The loaded module, under g_load_lock. Never destroyed at exit: threads of
// the host may still use the store while static objects go away.
std::unique_ptr<platform::Module>& ModuleSlot() {
  static auto* const slot = new std::unique_ptr<platform::Module>();
  return *slot;
}

// The store's error lines go through this process's one log writer.
void WriteStoreLogLine(const char* message) {
  WriteLog(_NCRsLogUtility::GetInstance(), "%s", message);
}

// The store object that holds WriteStoreLogLine, under g_load_lock. The
// module is never unmapped, so the object outlives this library.
expdata::IShareData* g_sink_holder = nullptr;

// Takes the sink back when this library goes away (unloaded by its host, or
// at process exit): the store then logs through its own means.
struct SinkTaker {
  ~SinkTaker() {
    std::lock_guard<std::mutex> hold(g_load_lock);
    if (g_sink_holder != nullptr) g_sink_holder->SetLogSink(nullptr);
    g_sink_holder = nullptr;
  }
} g_sink_taker;

int LoadFromPath(const std::u16string& path) {
  std::lock_guard<std::mutex> hold(g_load_lock);
  if (g_store.load() != nullptr) {
    ++g_loads;
    return 1;
  }
  if (path.empty() || !platform::VerifyModule(path)) return 0;
  std::unique_ptr<platform::Module> module = platform::Module::Load(path);
  if (module == nullptr) return 0;
  auto create =
      reinterpret_cast<expdata::CreateShareDataFn>(module->Symbol(expdata::kCreateShareDataSymbol));
  if (create == nullptr) return 0;
  expdata::IShareData* store = create(0, 0);
  if (store == nullptr) return 0;
  // Before Init, so that even the store's first lines reach this log.
  store->SetLogSink(&WriteStoreLogLine);
  if (store->Init(kInitName, 0) == 0) {
    store->SetLogSink(nullptr);
    return 0;  // module unloaded here
  }
  g_sink_holder = store;
  ModuleSlot() = std::move(module);
  g_store = store;
  g_loads = 1;
  return 1;
}

}  // namespace

int LoadShareData() { return LoadFromPath(GetSiblingModulePath(kShareDataModule)); }

int LoadShareDataFrom(std::u16string_view folder) {
  return LoadFromPath(platform::PathAppend(folder, platform::ModuleFileName(kShareDataModule)));
}

expdata::IShareData* GetShareData() { return g_store.load(); }

void ReleaseShareData() {
  if (expdata::IShareData* store = g_store.load()) store->Release();
}

void UnloadShareData() {
  std::lock_guard<std::mutex> hold(g_load_lock);
  if (g_loads > 1) {
    --g_loads;
    return;
  }
  g_loads = 0;
  g_store = nullptr;
  // The store object has no operation that destroys it and lives in the
  // module's memory: the module stays mapped, so the object is not left
  // dangling, and a later load finds the same module and object again.
  if (ModuleSlot() != nullptr) ModuleSlot()->Leak();
  ModuleSlot().reset();
}

std::u16string PropertyName(std::u16string_view product, std::u16string_view property) {
  std::u16string name;
  name.reserve(product.size() + 1 + property.size());
  name.append(product).append(1, u'.').append(property);
  return name;
}

std::u16string ItemPropertyName(std::u16string_view product, std::u16string_view property,
                                int32_t id) {
  return PropertyName(product, property) + u'_' + platform::ToWide(id);
}

namespace {

// PropertyName in the calling thread's reused buffer, valid until the
// thread's next call: integer properties are read and written on every
// reply, and their names need no allocation of their own.
const char16_t* ScratchName(std::u16string_view product, std::u16string_view property) {
  thread_local std::u16string name;
  name.assign(product).append(1, u'.').append(property);
  return name.c_str();
}

}  // namespace

bool SetIntProperty(std::u16string_view product, std::u16string_view property, int32_t value) {
  expdata::IShareData* store = GetShareData();
  if (store == nullptr) return false;
  store->SetInt(ScratchName(product, property), static_cast<int64_t>(value), 1);
  return true;
}

bool SetTextProperty(std::u16string_view product, std::u16string_view property,
                     std::u16string_view text) {
  expdata::IShareData* store = GetShareData();
  if (store == nullptr) return false;
  const std::u16string value(text);  // NUL-terminated copy
  store->SetText(PropertyName(product, property).c_str(), value.c_str(), 1);
  return true;
}

namespace {

bool SetBytesNamed(const std::u16string& name, const void* data, uint32_t size) {
  expdata::IShareData* store = GetShareData();
  if (store == nullptr) return false;
  store->SetBytes(name.c_str(), data, size, 1);
  return true;
}

bool GetBytesNamed(const std::u16string& name, void* buffer, uint32_t size) {
  expdata::IShareData* store = GetShareData();
  if (store == nullptr || buffer == nullptr) return false;
  // Read into a scratch copy first: a value of another size must leave the
  // caller's record untouched.
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[size == 0 ? 1 : size]);
  uint32_t got = size;
  if (store->GetBytes(name.c_str(), scratch.get(), &got, 1) == 0 || got != size) return false;
  std::copy(scratch.get(), scratch.get() + size, static_cast<uint8_t*>(buffer));
  return true;
}

}  // namespace

bool SetBytesProperty(std::u16string_view product, std::u16string_view property, const void* data,
                      uint32_t size) {
  return SetBytesNamed(PropertyName(product, property), data, size);
}

bool SetBytesItemProperty(std::u16string_view product, std::u16string_view property, int32_t id,
                          const void* data, uint32_t size) {
  return SetBytesNamed(ItemPropertyName(product, property, id), data, size);
}

bool GetIntProperty(std::u16string_view product, std::u16string_view property, int32_t* value) {
  expdata::IShareData* store = GetShareData();
  if (store == nullptr || value == nullptr) return false;
  int64_t wide = 0;
  if (store->GetInt(ScratchName(product, property), &wide, 1) == 0) return false;
  *value = static_cast<int32_t>(wide);
  return true;
}

int32_t GetIntPropertyOr0(std::u16string_view product, std::u16string_view property) {
  int32_t value = 0;
  GetIntProperty(product, property, &value);
  return value;
}

bool GetBytesProperty(std::u16string_view product, std::u16string_view property, void* buffer,
                      uint32_t size) {
  return GetBytesNamed(PropertyName(product, property), buffer, size);
}

bool GetBytesItemProperty(std::u16string_view product, std::u16string_view property, int32_t id,
                          void* buffer, uint32_t size) {
  return GetBytesNamed(ItemPropertyName(product, property, id), buffer, size);
}

bool SetIntById(int32_t id, int32_t value) {
  expdata::IShareData* store = GetShareData();
  if (store == nullptr) return false;
  store->SetIntById(id, static_cast<int64_t>(value));
  return true;
}

bool GetIntById(int32_t id, int32_t* value) {
  expdata::IShareData* store = GetShareData();
  if (store == nullptr || value == nullptr) return false;
  int64_t wide = 0;
  if (store->GetIntById(id, &wide) == 0) return false;
  *value = static_cast<int32_t>(wide);
  return true;
}

bool ResetProductProperties(std::u16string_view product) {
  expdata::IShareData* store = GetShareData();
  if (store == nullptr) return false;
  store->ResetProduct(std::u16string(product).c_str());
  return true;
}

void BeginPropertyUpdate() {
  if (expdata::IShareData* store = GetShareData()) store->BeginUpdate();
}

void EndPropertyUpdate() {
  if (expdata::IShareData* store = GetShareData()) store->EndUpdate();
}

}  // namespace tolvid
