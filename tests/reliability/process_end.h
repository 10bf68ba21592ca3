// How the test's child programs end: with their parent, or by being killed.
#pragma once

namespace reltest {

// Makes this process end when its parent ends.
void EndWithParent();

// Waits until the process is killed.
[[noreturn]] void WaitToBeKilled();

}  // namespace reltest
