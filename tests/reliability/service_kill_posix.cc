/*
 * Sends SIGKILL; the pid check keeps kill from signalling process groups.
 */
#include <signal.h>

#include "service_kill.h"

namespace reltest {

bool KillService(const vektest::MemberServiceRunner& service) {
  return service.pid() > 0 && kill(service.pid(), SIGKILL) == 0;
}

}  // namespace reltest
