// Ends the member service of a test at once, as a crash would: no clean
// stop, requests in flight are cut. The runner's Stop() then reaps it.
#pragma once

#include "member_service_runner.h"

namespace reltest {

// False when the kill could not be sent.
bool KillService(const vektest::MemberServiceRunner& service);

}  // namespace reltest
