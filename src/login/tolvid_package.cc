#include "login/tolvid_package.h"

#include <mutex>
#include <string>

#include "login/launch_arguments.h"
#include "login/login_shared_state.h"
#include "platform/folders.h"
#include "support/file_versions.h"
#include "support/install_paths.h"
#include "support/launch.h"

namespace tolvid {
namespace {

constexpr uint32_t kInstallerPauseMs = 60000;
constexpr char16_t kThemeFile[] = u"Config\\newui\\themes\\default\\tolvidX\\tolvid_new_theme.ui";
constexpr char16_t kKeepAliveModule[] = u"utils\\VekUKeepAlive.dll";
constexpr char16_t kUserCentreModule[] = u"VekUCenter.dll";
constexpr char16_t kMainProgram[] = u"VekTolv.exe";
constexpr char16_t kHelperProgram[] = u"utils\\VekUHelper.exe";

// The tick of this process's last installer start; the pause applies only
// once a start was made, and elapsed time is taken modulo 2^32 so a wrap of
// the tick count cannot hold the installer back for 49 days.
std::mutex g_launch_lock;  // guards the two values below, never held while launching
bool g_launched = false;
uint32_t g_last_launch = 0;

std::u16string InInstall(const char16_t* windows_name) {
  return GetInstallFolder(platform::ModuleFileName(windows_name));
}

bool Compare(const std::u16string& path, const char16_t* op, const char16_t* version) {
  return CompareFileVersion(path.c_str(), op, version) == 1;
}

}  // namespace

bool IsPackageNeeded() {
  if (GetInstallFolder().empty()) return true;
  const std::u16string main_program = InInstall(kMainProgram);
  const std::u16string user_centre = InInstall(kUserCentreModule);
  for (const std::u16string& path :
       {InInstall(kThemeFile), InInstall(kKeepAliveModule), user_centre, main_program}) {
    if (!platform::FileExists(path)) return true;
  }
  const bool centre_current = Compare(user_centre, u">=", u"11.0.0.1011");
  if (Compare(main_program, u"<", u"11.0.0.1240")) {
    if (!centre_current) return true;
    if (Compare(main_program, u"=", u"1.1.0.1001")) return false;
    return !Compare(main_program, u">=", u"11.0.0.0001");
  }
  return !centre_current;
}

int32_t LaunchInstaller(const char16_t* parameter) {
  {
    std::lock_guard<std::mutex> hold(g_launch_lock);
    const uint32_t now = LoginTickCount();
    if (parameter == nullptr && g_launched && now - g_last_launch < kInstallerPauseMs) return 0;
    g_last_launch = now;
    g_launched = true;
  }
  const std::u16string program = InInstall(kHelperProgram);
  const std::u16string arguments =
      u"\\from=tolv \\page=install " +
      OutsideArgument(u"\\param=", parameter != nullptr ? parameter : u"");
  if (!program.empty()) LaunchProgram(arguments.c_str(), program.c_str());
  return 1;
}

int32_t InstallTolvidPackageIfNeeded() { return IsPackageNeeded() ? LaunchInstaller(nullptr) : 0; }

}  // namespace tolvid
