// The process-wide cookie-parameter mode: while on, every member-service
// request of a task whose cookie-parameter flag is set also carries the two
// cookie values ("&qc=", "&tc="). It only ever goes from off to on.
#pragma once

namespace tolvid {

// Switches the mode on for the life of the process; any thread.
void SetCookieParamsModeOn();

// True while the mode is on; any thread.
bool IsCookieParamsModeOn();

}  // namespace tolvid
