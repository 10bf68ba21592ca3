// On Linux the registry is a hive file: the host stops at the first write to
// the registry folder after the three list files were saved (the one that
// marks the cache valid, or one before it).
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "platform/file_fault.h"
#include "signin_host_stop.h"

namespace faulttest {
namespace {

std::mutex g_lock;
std::set<std::string> g_saved;  // names of the list files saved so far
std::string g_registry_dir;

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

int StopBeforeCacheValid(const char* raw) {
  const std::string path = raw;
  bool stop = false;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    const std::string name = BaseName(path);
    if (name == "VekDataTv1.dat" || name == "VekDataPv2.dat" || name == "VekDataMv1.dat") {
      g_saved.insert(name);
    }
    stop = g_saved.size() == 3 && path.rfind(g_registry_dir + "/", 0) == 0;
  }
  if (stop) Stopped();
  return 0;
}

}  // namespace

bool ArmStopBeforeCacheValid() {
  const char* registry = std::getenv("VEK_REGISTRY_DIR");
  if (registry == nullptr) return false;
  g_registry_dir = registry;
  platform::SetFileWriteFaultForTesting(StopBeforeCacheValid);
  return true;
}

}  // namespace faulttest
