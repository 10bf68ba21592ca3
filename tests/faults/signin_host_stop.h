// The stop point of "faults_signin_host stop-before-cache-valid".
#pragma once

namespace faulttest {

// Prints "stopped" and waits to be killed.
[[noreturn]] void Stopped();

// Makes the sign-in call Stopped() after it saved the three list files and
// before it marks the cache valid. False when that cannot be arranged.
bool ArmStopBeforeCacheValid();

}  // namespace faulttest
