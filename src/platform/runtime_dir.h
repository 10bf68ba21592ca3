// The per-user runtime folder that holds windows, named objects and the
// property store: $VEK_RUNTIME_DIR, else $XDG_RUNTIME_DIR/vektolv, else
// /tmp/vektolv-<uid>. Created with mode 0700; refused when another user owns
// it or others can enter it. On Windows: $VEK_RUNTIME_DIR, else "vektolv" in
// the local application-data known folder, whose profile permissions keep
// other users out; the path is UTF-8.
#pragma once

#include <string>

#include "platform/export.h"

namespace platform {

// The runtime folder (created when missing, and again after it vanished), or
// false when it cannot be made or fails the owner and mode check.
VEK_PLATFORM_EXPORT bool RuntimeDir(std::string* path);

// A subfolder of the runtime folder ("objects", "windows", ...), created with
// mode 0700 when missing; false on failure.
VEK_PLATFORM_EXPORT bool RuntimeSubdir(const char* name, std::string* path);

}  // namespace platform
