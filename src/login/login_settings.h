// The login library's application key and channel secret: the [login]
// section (appkey, channel_secret) of the deployment settings. Neither value
// is ever logged.
#pragma once

#include <string>

namespace tolvid {

struct LoginSettings {
  std::u16string app_key;
  std::u16string channel_secret;
};

// Reads the [login] section of the deployment settings file; missing values
// are empty.
LoginSettings ReadLoginSettings();

}  // namespace tolvid
