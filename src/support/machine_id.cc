#include "support/machine_id.h"

#include <mutex>

#include "platform/folders.h"
#include "platform/module.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "support/vek_public_dll_helper.h"

namespace tolvid {
namespace {

constexpr char16_t kCommonModuleName[] = u"VekCommon.dll";

std::mutex g_common_lock;
IVekCommon* g_common = nullptr;

IVekCommon* FindCommonInstance() {
  if (LoadBaseModule() != 1) return nullptr;
  const std::u16string path = GetInstallFolder(platform::ModuleFileName(kCommonModuleName));
  if (path.empty()) return nullptr;
  if (!platform::IsProcessTrusted() && !platform::VerifyModule(path)) return nullptr;
  std::unique_ptr<platform::Module> module = platform::Module::Load(path);
  if (module == nullptr) return nullptr;
  auto get_instance =
      reinterpret_cast<VekGetCommonInstanceFn>(module->Symbol(kCommonInstanceSymbol));
  if (get_instance == nullptr) return nullptr;
  IVekCommonInstance* instance = get_instance();
  if (instance == nullptr) return nullptr;
  IVekCommon* common = instance->GetCommon();
  if (common == nullptr) return nullptr;
  // The common module stays loaded for the life of the process.
  module->Leak();
  return common;
}

std::u16string FindMachineId() {
  IVekCommon* common = GetCommonInstance();
  if (common == nullptr) return kNoMachineId;
  // The common object answers, possibly with no id: then the id is empty
  // and requests leave "mid" out ("nomid" means there is no common object).
  char16_t buffer[kMachineIdCapacity] = {};
  if (common->GetMachineId(buffer, kMachineIdCapacity) == 0) return {};
  return std::u16string(buffer, platform::BoundedLength(buffer, kMachineIdCapacity - 1));
}

}  // namespace

IVekCommon* GetCommonInstance() {
  std::lock_guard<std::mutex> hold(g_common_lock);
  if (g_common == nullptr) g_common = FindCommonInstance();
  return g_common;
}

std::u16string GetMachineId() {
  static const std::u16string id = FindMachineId();
  return id;
}

}  // namespace tolvid
