// tmpfs mounts in a mount namespace of the test process whose mounts do not
// propagate, so they vanish with the process.
#include <sched.h>
#include <sys/mount.h>

#include "refusing_folder.h"

namespace faulttest {
namespace {

// Made before main, while the process has one thread.
const bool kPrivateMounts = [] {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

}  // namespace

bool MountRefusingFolder(const std::string& folder, bool read_only) {
  return kPrivateMounts && mount("tmpfs", folder.c_str(), "tmpfs", read_only ? MS_RDONLY : 0,
                                 read_only ? "size=1m,mode=0700" : "size=64k,mode=0700") == 0;
}

bool RemountWritable(const std::string& folder) {
  return mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT, "size=16m") == 0;
}

void Unmount(const std::string& folder) { umount2(folder.c_str(), MNT_DETACH); }

}  // namespace faulttest
