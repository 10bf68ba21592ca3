// A seam for fault tests: one process-wide hook that every write of file
// contents in the platform layer asks first. That is the whole-file writes
// (WriteWholeFile), the locked updates behind the profile and registry
// writers, file copies and appends (AppendFile). Windows, named objects and
// the runtime folder are not file contents and do not ask.
#pragma once

#include <string>

#include "platform/export.h"

namespace platform {

// Gets the native path about to be written; returns 0 to let the write go
// ahead, or an errno value (ENOSPC, EROFS, EIO, ...) to make it fail as if
// the system had refused it with that value: the call reports failure with
// errno set to it, and the file is left as it was.
using FileWriteFault = int (*)(const char* path);

// For tests only: installs the hook, or removes it with nullptr (the
// default). Safe from any thread; writes that start afterwards see it.
VEK_PLATFORM_EXPORT void SetFileWriteFaultForTesting(FileWriteFault hook);

namespace internal {

// The hook's answer for a write of `path`: 0 when there is no hook or it
// lets the write go ahead. Sets errno when not 0.
int FileWriteFaultFor(const std::string& path);

}  // namespace internal
}  // namespace platform
