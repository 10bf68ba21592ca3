// Building the argument texts of the suite's helper programs from texts that
// other processes sent: each such text becomes exactly one argument, quoted
// by the rules the command line is split with, so it can add no argument of
// its own and never switches the launch to another route.
#pragma once

#include <string>
#include <string_view>

namespace tolvid {

// `text` as one command-line argument: unchanged when it needs no quoting,
// else in double quotes with backslashes and quotes escaped so that the
// splitting rules give back exactly `text`.
std::u16string QuoteArgument(std::u16string_view text);

// `text` without any "/lowpriv" (removed until none is left), the switch that
// would send a launch through the utility module's open routine.
std::u16string WithoutLaunchSwitches(std::u16string_view text);

// QuoteArgument(prefix + WithoutLaunchSwitches(text)).
std::u16string OutsideArgument(std::u16string_view prefix, std::u16string_view text);

}  // namespace tolvid
