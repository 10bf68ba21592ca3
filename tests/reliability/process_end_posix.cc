/*
 * Arms Linux's parent-death SIGKILL; pause loops because a handled signal ends it.
 */
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "process_end.h"

namespace reltest {

void EndWithParent() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

void WaitToBeKilled() {
  for (;;) pause();
}

}  // namespace reltest
