// How the sign-in flow makes the task-tip timer work (CTimerProfileTip) it
// registers after a profile read: through a maker that the timer-work
// subsystem installs. While none is installed the tip work is skipped.
#pragma once

#include "core/timer_handler.h"
#include "stores/store_lookup.h"

namespace tolvid {

// The installed maker: each Get() returns a new handler the caller owns, or
// null.
inline CProcessObjectLookup<CTimerHandler>& ProfileTipMaker() {
  static CProcessObjectLookup<CTimerHandler> lookup;
  return lookup;
}

}  // namespace tolvid
