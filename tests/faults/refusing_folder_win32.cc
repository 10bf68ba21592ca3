// Windows has no memory file system a process may mount for itself: the
// tests use the platform's file-write fault seam, which gives the same
// refusals.
#include "refusing_folder.h"

namespace faulttest {

bool MountRefusingFolder(const std::string&, bool) { return false; }

bool RemountWritable(const std::string&) { return false; }

void Unmount(const std::string&) {}

}  // namespace faulttest
