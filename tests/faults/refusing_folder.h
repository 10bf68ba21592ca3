// A folder made to refuse writes by the system itself: a small memory file
// system mounted on it, read-only or nearly full, in a mount namespace of
// this process where the system permits it.
#pragma once

#include <string>

namespace faulttest {

// Mounts the refusing file system on `folder`: read-only, or with room for
// 64 KiB only. False when this system or process cannot.
bool MountRefusingFolder(const std::string& folder, bool read_only);

// Makes the mounted folder take writes again, with room; false on failure.
bool RemountWritable(const std::string& folder);

// Removes the mount.
void Unmount(const std::string& folder);

}  // namespace faulttest
