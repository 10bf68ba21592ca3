#include "login/login_settings.h"

#include "net/deploy_settings.h"
#include "platform/profile.h"

namespace tolvid {
namespace {

// Longer than any key or secret of the settings.
constexpr size_t kMaxValue = 128;

}  // namespace

LoginSettings ReadLoginSettings() {
  LoginSettings settings;
  const std::u16string path = CDeploySettings::SettingsPath();
  if (path.empty()) return settings;
  settings.app_key = platform::GetPrivateProfileString(u"login", u"appkey", u"", kMaxValue, path);
  settings.channel_secret =
      platform::GetPrivateProfileString(u"login", u"channel_secret", u"", kMaxValue, path);
  return settings;
}

}  // namespace tolvid
