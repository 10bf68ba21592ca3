/*
 * Maps the suite's modules through one template that runs a module's InitLibs and keeps the entry
 * table it fills. LoadBaseModule and LoadUtilModule supply the path in a callback that runs under
 * the loader's lock, and the first outcome, good or bad, stands for the rest of the process.
 * Lookups take the same lock and give null or 0 until a load has succeeded.
 */
#include "support/vek_public_dll_helper.h"

#include "platform/folders.h"
#include "support/install_paths.h"

namespace tolvid {
namespace {

// Longest install folder (in code units, exclusive) the base module is
// loaded from.
constexpr size_t kMaxInstallFolder = 260;

template <typename Fn>
Fn SymbolAs(const platform::Module& module, const char* name) {
  return reinterpret_cast<Fn>(module.Symbol(name));
}

// Statics are destroyed in reverse order, so the utility module is released before the base
// module.
CVekPublicDLLHelper<CVekBaseExportFuncs> g_base_helper;
CVekPublicDLLHelper<CVekUtilExportFuncs> g_util_helper;
CVekPublicDLLHelper<CVekConfExportFuncs> g_conf_helper;

// The module's file in the install folder; empty without an install folder.
std::u16string ModuleInInstallFolder(const char16_t* windows_name) {
  return GetInstallFolder(platform::ModuleFileName(windows_name));
}

}  // namespace

template <typename Funcs>
CVekPublicDLLHelper<Funcs>::CVekPublicDLLHelper() {
  table_.count = kEntryTableCapacity;
}

template <typename Funcs>
CVekPublicDLLHelper<Funcs>::~CVekPublicDLLHelper() {
  std::lock_guard<std::mutex> hold(lock_);
  // Points into the module's code, so it is cleared before the module goes.
  create_object_ = nullptr;
  module_.reset();
}

template <typename Funcs>
int32_t CVekPublicDLLHelper<Funcs>::LoadOnce(
    const std::function<bool(std::u16string* path)>& prepare) {
  // Held through prepare and InitLibs and not re-entrant: neither may call back into this same
  // loader.
  std::lock_guard<std::mutex> hold(lock_);
  if (loaded_ != 0) return load_result_;
  // Set before any step can fail, so a failed load is not tried again and later calls get 0.
  loaded_ = 1;
  load_result_ = 0;

  std::u16string path;
  if (!prepare(&path) || path.empty()) return 0;
  // A module already in the process was accepted when it was first loaded.
  if (!platform::IsModuleLoaded(path) && !platform::IsProcessTrusted() &&
      !platform::VerifyModule(path)) {
    return 0;
  }
  // Stays local until every check has passed, so an early return releases the module and leaves
  // the members unchanged.
  std::unique_ptr<platform::Module> module = platform::Module::Load(path);
  if (module == nullptr) return 0;
  auto init_libs = SymbolAs<VekInitLibsFn>(*module, kInitLibsSymbol);
  auto create_object = SymbolAs<VekCreateObjectFn>(*module, kCreateObjectSymbol);
  if (init_libs != nullptr) {
    VekEntryTable table{};
    // Passes the capacity in; InitLibs leaves its entry count here.
    table.count = kEntryTableCapacity;
    if (init_libs(&table) != 0) return 0;
    // A module that claims more entries than the table holds is broken.
    if (table.count > kEntryTableCapacity) return 0;
    table_ = table;
  } else if (create_object == nullptr) {
    return 0;
  }
  create_object_ = create_object;
  module_ = std::move(module);
  load_result_ = 1;
  return 1;
}

template <typename Funcs>
void* CVekPublicDLLHelper<Funcs>::Entry(size_t index) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (module_ == nullptr || index >= table_.count || index >= kEntryTableCapacity) return nullptr;
  return reinterpret_cast<void*>(table_.entries[index]);
}

template <typename Funcs>
uint32_t CVekPublicDLLHelper<Funcs>::EntryCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return module_ == nullptr ? 0 : table_.count;
}

template <typename Funcs>
VekCreateObjectFn CVekPublicDLLHelper<Funcs>::CreateObject() const {
  std::lock_guard<std::mutex> hold(lock_);
  return create_object_;
}

// The template bodies are in this source file, so each set used elsewhere must be instantiated
// here.
template class CVekPublicDLLHelper<CVekBaseExportFuncs>;
template class CVekPublicDLLHelper<CVekUtilExportFuncs>;
template class CVekPublicDLLHelper<CVekConfExportFuncs>;

int32_t LoadBaseModule() {
  return g_base_helper.LoadOnce([](std::u16string* path) {
    // The install folder must be an absolute path of bounded length.
    const std::u16string folder = GetInstallFolder();
    // A folder of 259 code units passes, one of 260 fails.
    if (!platform::IsAbsolutePath(folder) || folder.size() >= kMaxInstallFolder) return false;
    *path = ModuleInInstallFolder(CVekBaseExportFuncs::kModuleName);
    return true;
  });
}

int32_t LoadUtilModule() {
  return g_util_helper.LoadOnce([](std::u16string* path) {
    *path = ModuleInInstallFolder(CVekUtilExportFuncs::kModuleName);
    if (path->empty()) return false;
    // Takes the base loader's lock while holding the utility loader's; the base callback must
    // never load the utility module, or the two could deadlock. A trusted process skips both the
    // base load and the check.
    return platform::IsProcessTrusted() || (LoadBaseModule() == 1 && platform::VerifyModule(*path));
  });
}

void* UtilModuleEntry(size_t index) { return g_util_helper.Entry(index); }

uint32_t UtilModuleEntryCount() { return g_util_helper.EntryCount(); }

}  // namespace tolvid
