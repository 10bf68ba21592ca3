// The account user-interface package of the suite: whether it is complete in
// the install folder, and the start of its installer through the helper
// program.
#pragma once

#include <cstdint>

namespace tolvid {

// True when a file of the package is missing or the versions of the main
// program and the user-centre module call for a newer package.
bool IsPackageNeeded();

// Starts the helper program's install page with `parameter` (null: none).
// Without a parameter nothing starts within 60 seconds of this process's
// previous start. 1 when a start was made, whatever the launch gave.
int32_t LaunchInstaller(const char16_t* parameter);

// LaunchInstaller(null) when the package is needed, else 0.
int32_t InstallTolvidPackageIfNeeded();

}  // namespace tolvid
