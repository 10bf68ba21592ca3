// Whether the process is ending while the module's static objects are
// destroyed: on Windows the system has then already ended every other
// thread, so none of them can be joined.
#pragma once

namespace veklogin {

// True while the module is unloaded because its process ends.
bool ProcessIsEnding();

}  // namespace veklogin
