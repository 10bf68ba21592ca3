#include "process_exit.h"

namespace veklogin {

// exit() runs the destructors while the other threads still run.
bool ProcessIsEnding() { return false; }

}  // namespace veklogin
