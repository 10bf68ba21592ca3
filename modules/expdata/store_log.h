// The store's error lines, written to the suite's error log (the same file
// and line format as the library's, through the host's log utility when the
// host offers one).
#pragma once

namespace expdata {

// Writes one "ERR" line; printf format of UTF-8 text. Never fails visibly.
void LogStoreError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace expdata
