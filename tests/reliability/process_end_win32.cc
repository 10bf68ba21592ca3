#include <windows.h>

#include "process_end.h"

namespace reltest {

// ChildProcess starts every child in a job of the test process that ends
// them when the test process ends: nothing to arrange in the child.
void EndWithParent() {}

void WaitToBeKilled() {
  for (;;) Sleep(INFINITE);
}

}  // namespace reltest
