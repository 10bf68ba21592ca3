#include "support/launch.h"

#include "abi/base_modules_abi.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/process.h"
#include "support/vek_public_dll_helper.h"

namespace tolvid {
namespace {

constexpr int32_t kShowNormal = 5;

}  // namespace

std::u16string BuildLaunchCommandLine(std::u16string_view path, const char16_t* arguments,
                                      bool* low_priv) {
  std::u16string command_line = u"\"";
  command_line += path;
  command_line += u"\"";
  bool found = false;
  if (arguments != nullptr && arguments[0] != 0) {
    // The switch is looked for in the arguments only: a POSIX path may hold
    // "/lowpriv" as a folder name.
    std::u16string rest(arguments);
    const std::u16string_view token(kLowPrivSwitch);
    for (size_t at = rest.find(token); at != std::u16string::npos; at = rest.find(token, at)) {
      rest.erase(at, token.size());
      found = true;
    }
    command_line += u" ";
    command_line += rest;
  }
  if (low_priv != nullptr) *low_priv = found;
  return command_line;
}

int32_t LaunchProgram(const char16_t* arguments, const char16_t* path) {
  if (path == nullptr || !platform::FileExists(path)) return 0;
  // A quote cannot stand inside a program name of a command line: it would
  // end the name early and turn the rest of the path into arguments.
  if (std::u16string_view(path).find(u'"') != std::u16string_view::npos) return 0;
  bool low_priv = false;
  const std::u16string command_line = BuildLaunchCommandLine(path, arguments, &low_priv);
  if (low_priv) {
    if (!platform::IsProcessTrusted() && !(LoadBaseModule() == 1 && platform::VerifyModule(path))) {
      return 0;
    }
    if (LoadUtilModule() != 1 || UtilModuleEntryCount() <= kUtilOpenEntry) return 0;
    auto open = reinterpret_cast<VekOpenRoutineFn>(UtilModuleEntry(kUtilOpenEntry));
    if (open == nullptr) return 0;
    return open(0, u"open", path, command_line.c_str(), nullptr, kShowNormal) != 0 ? 1 : 0;
  }
  if (!platform::VerifyModule(path)) return 0;
  return platform::LaunchProcess(path, command_line) > 0 ? 1 : 0;
}

}  // namespace tolvid
