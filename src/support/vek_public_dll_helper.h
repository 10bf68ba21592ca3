// Loaders of the suite's base and utility modules: each module is loaded once
// per process, after the module verification check, and its "InitLibs"
// fills the loader's entry table. The loaders are static objects; they
// unload their module when the library is unloaded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "abi/base_modules_abi.h"
#include "platform/module.h"

namespace tolvid {

// The entry-point sets, one per loader.
struct CVekBaseExportFuncs {
  static constexpr char16_t kModuleName[] = u"Vekbase.dll";
};
struct CVekUtilExportFuncs {
  static constexpr char16_t kModuleName[] = u"Vekutil.dll";
};
// Constructed and never loaded.
struct CVekConfExportFuncs {
  static constexpr char16_t kModuleName[] = u"";
};

template <typename Funcs>
class CVekPublicDLLHelper {
 public:
  CVekPublicDLLHelper();
  CVekPublicDLLHelper(const CVekPublicDLLHelper&) = delete;
  CVekPublicDLLHelper& operator=(const CVekPublicDLLHelper&) = delete;
  // Unloads the module.
  virtual ~CVekPublicDLLHelper();

  // Loads the module once (later calls return the first result). On the
  // first call only, `prepare` sets the module's path and returns false to
  // fail without trying. 1 when the module is kept, 0 when it was refused by
  // the verification check, failed to load, lacks both "InitLibs" and
  // "CreateObject", or InitLibs gave a non-zero result or an over-full table.
  int32_t LoadOnce(const std::function<bool(std::u16string* path)>& prepare);

  // The entry at index, or null when not loaded or index >= count.
  void* Entry(size_t index) const;
  // Number of entries InitLibs wrote (0 when not loaded).
  uint32_t EntryCount() const;
  // The module's "CreateObject", or null.
  VekCreateObjectFn CreateObject() const;

 private:
  std::unique_ptr<platform::Module> module_;
  VekCreateObjectFn create_object_ = nullptr;
  VekEntryTable table_{};
  mutable std::mutex lock_;
  int32_t loaded_ = 0;
  int32_t load_result_ = 0;
};

// Loads "Vekbase" from the install folder once; needs an absolute install
// folder shorter than 260 code units. 1 or 0.
int32_t LoadBaseModule();

// Loads "Vekutil" from the install folder once; needs the base module loaded
// and the utility module to pass the verification check (or a trusted
// process). 1 or 0.
int32_t LoadUtilModule();

// The utility module's entry at index, or null (not loaded, index >= count).
void* UtilModuleEntry(size_t index);
// The number of entries of the utility module's table (0 when not loaded).
uint32_t UtilModuleEntryCount();

}  // namespace tolvid
