// A private runtime and data folder for a benchmark process, so that it never
// touches the user's real windows, segments, properties or data files.
#pragma once

#include <string>

namespace vekbench {

// On the first call makes "<parent>/vekbench-<name>-XXXXXX" with "runtime"
// (mode 0700) and "data" below it, points VEK_RUNTIME_DIR and XDG_DATA_HOME
// at them and removes the folder at exit; later calls return the same path.
// Aborts when the folder cannot be made: removing a shared folder at exit
// would delete files that are not the benchmark's.
const std::string& BenchFolder(const std::string& name, const std::string& parent);

}  // namespace vekbench
