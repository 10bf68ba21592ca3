// The readers of the client settings embedded in a task or privilege
// definition as JSON texts: "extends_client", a "url" whose target is "json",
// and a privilege's "conditions_ext". Each needs its whole text to parse as a
// JSON object, else it changes nothing. Inside it every value is taken only
// when it is a JSON string: texts as they are, flags as 1 when the string's
// atoi is exactly 1 (else 0), the numbers `wndwidth`, `wndheight` and `index`
// as the atoi value. Members a reader does not reach keep their values. The
// readers are pure: bounded by the text and safe on any bytes.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/client_extension.h"
#include "catalogue/privilege_button_settings.h"

namespace tolvid {

// "extends_client": plug-in, icon and family settings. Returns 0.
int32_t ReadExtendsClient(std::string_view utf8, ClientExtension* client);

// A "url" text of a definition whose target is "json": the object's
// "target" names the action; when present and not empty, `url` becomes
// empty and ReadClientAction runs. Returns its result, else 0.
int32_t ReadTargetJson(std::u16string* target, std::string_view url_utf8, std::u16string* url,
                       ClientExtension* client);

// One action of a "json" target, its name compared ignoring case:
// "instsoft", "Vekpriv", "open_url", "open_wnd_url" or "exe". For these,
// `target` first becomes the name as written and the action's keys are read;
// 1. Any other name changes nothing; 0.
int32_t ReadClientAction(std::u16string* target, std::u16string_view action,
                         const Json::Value& object, std::u16string* url, ClientExtension* client);

// A privilege's "conditions_ext": the button texts, the self-version check
// and the show condition ("show_Cond", written back as compact JSON text
// ending in a line feed into `client->conditionsExt`).
void ReadPrivilegeSettings(std::string_view utf8, PrivilegeButtonSettings* buttons,
                           ClientExtension* client);

}  // namespace tolvid
