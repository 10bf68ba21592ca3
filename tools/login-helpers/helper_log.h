// The helper programs' launch log.
#pragma once

#include <string>

// Appends `line` to the file at `path` (created when missing, readable by
// the user only where the system has modes) in one write, so lines of
// helpers started together never interleave; false when not all of it was
// written.
bool AppendLogLine(const std::u16string& path, const std::string& line);
