// Starting another program of the suite, never through a shell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvid {

// The switch that asks for a start through the utility module's open routine.
inline constexpr char16_t kLowPrivSwitch[] = u"/lowpriv";

// The command line of a launch: "\"path\" arguments" ("\"path\"" when
// `arguments` is null or empty) with every "/lowpriv" removed (the text
// around it kept as it stands); `low_priv` tells whether one was found.
std::u16string BuildLaunchCommandLine(std::u16string_view path, const char16_t* arguments,
                                      bool* low_priv);

// Starts the program at `path` with `arguments`: through the utility
// module's open routine when the arguments hold "/lowpriv", else directly
// after the module verification check. 1 when it was started, 0 when `path`
// is null, missing, refused, or the start failed.
int32_t LaunchProgram(const char16_t* arguments, const char16_t* path);

}  // namespace tolvid
