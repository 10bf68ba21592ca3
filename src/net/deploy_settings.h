// The deployment settings of the member services: host names per service and
// the signing keys, read from "Config/tolvid_deploy.ini" in the install folder
// or from the file that $VEK_DEPLOY_CONFIG names. No host or key is built in.
//
// [hosts]    exp priv task track profile popup static static_alt score passport
//            (a host may carry a port; "%s" in a service host is replaced by
//            the product key)
// [keys.<product key>]  exp task priv track profile
// [keys]     score popup
#pragma once

#include <map>
#include <memory>
#include <string>

namespace tolvid {

class CDeploySettings {
 public:
  // The settings of the process, read on the first call; never null.
  static std::shared_ptr<const CDeploySettings> Current();

  // Reads the settings file again (tests and tools that write it late).
  static void Reload();

  // The settings of one file; a missing file gives empty settings.
  static std::shared_ptr<const CDeploySettings> ReadFile(const std::u16string& path);

  // The file the process reads: $VEK_DEPLOY_CONFIG, else the install
  // folder's "Config/tolvid_deploy.ini".
  static std::u16string SettingsPath();

  // The host (with port) of a [hosts] entry, or "".
  std::u16string Host(const std::u16string& name) const;

  // A signing key of [keys.<product>] (service exp, task, priv, track,
  // profile) or of [keys] (product empty: score, popup), or "".
  std::u16string Key(const std::u16string& product, const std::u16string& service) const;

 private:
  std::map<std::u16string, std::u16string> hosts_;
  std::map<std::u16string, std::u16string> keys_;  // "<product>/<service>"
};

}  // namespace tolvid
