/*
 * Loads host names and signing keys from an INI file into two maps and shares them as one object
 * that does not change once published. Current() fills g_current on first use and Reload() puts a
 * new object in its place; a caller still holding the earlier shared_ptr goes on reading its own
 * unchanged settings. Empty values are not stored, so Host() and Key() give the same empty text
 * for a missing entry and an empty one.
 */
#include "net/deploy_settings.h"

#include <mutex>
#include <optional>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/install_paths.h"

namespace tolvid {
namespace {

// Longest value read from the file; hosts and keys are far shorter.
constexpr size_t kMaxValue = 512;

// Only these names are looked up under [hosts]; an entry with another name is ignored until it is
// added here.
constexpr const char16_t* kHostNames[] = {u"exp",     u"priv",    u"task",   u"track",
                                          u"profile", u"popup",   u"static", u"static_alt",
                                          u"score",   u"passport"};
constexpr const char16_t* kServiceKeys[] = {u"exp", u"task", u"priv", u"track", u"profile"};
// The product keys of the application table.
constexpr const char16_t* kProducts[] = {u"tolv", u"pel"};

std::mutex g_lock;
std::shared_ptr<const CDeploySettings> g_current;

std::u16string ReadValue(const std::u16string& section, const char16_t* key,
                         const std::u16string& path) {
  return platform::GetPrivateProfileString(section, key, u"", kMaxValue, path);
}

}  // namespace

std::u16string CDeploySettings::SettingsPath() {
  const std::optional<std::u16string> env = platform::EnvironmentValue(u"VEK_DEPLOY_CONFIG");
  // A variable that is set but empty counts as unset, so the install folder decides.
  if (env.has_value() && !env->empty()) return *env;
  std::u16string install = GetInstallFolder();
  if (install.empty()) return {};
  return platform::PathAppend(install, u"Config/tolvid_deploy.ini");
}

std::shared_ptr<const CDeploySettings> CDeploySettings::ReadFile(const std::u16string& path) {
  auto settings = std::make_shared<CDeploySettings>();
  if (path.empty()) return settings;
  for (const char16_t* name : kHostNames) {
    std::u16string value = ReadValue(u"hosts", name, path);
    if (!value.empty()) settings->hosts_[name] = value;
  }
  for (const char16_t* product : kProducts) {
    std::u16string section = std::u16string(u"keys.") + product;
    for (const char16_t* service : kServiceKeys) {
      std::u16string value = ReadValue(section, service, path);
      // Product and service form one map key, such as "tolv/exp", which Key() must build in
      // exactly the same way.
      if (!value.empty()) settings->keys_[std::u16string(product) + u"/" + service] = value;
    }
  }
  for (const char16_t* service : {u"score", u"popup"}) {
    std::u16string value = ReadValue(u"keys", service, path);
    // The product part is empty here, so Key(u"", u"score") finds "/score".
    if (!value.empty()) settings->keys_[std::u16string(u"/") + service] = value;
  }
  return settings;
}

std::shared_ptr<const CDeploySettings> CDeploySettings::Current() {
  std::lock_guard<std::mutex> hold(g_lock);
  // Reading under the lock lets concurrent first callers share one read and one object.
  if (g_current == nullptr) g_current = ReadFile(SettingsPath());
  return g_current;
}

void CDeploySettings::Reload() {
  // The file is read before the lock is taken, so callers of Current() do not wait for it.
  std::shared_ptr<const CDeploySettings> fresh = ReadFile(SettingsPath());
  std::lock_guard<std::mutex> hold(g_lock);
  g_current = std::move(fresh);
}

std::u16string CDeploySettings::Host(const std::u16string& name) const {
  auto it = hosts_.find(name);
  return it == hosts_.end() ? std::u16string() : it->second;
}

std::u16string CDeploySettings::Key(const std::u16string& product,
                                    const std::u16string& service) const {
  auto it = keys_.find(product + u"/" + service);
  return it == keys_.end() ? std::u16string() : it->second;
}

}  // namespace tolvid
