/*
 * Holds one process-wide hook and turns its nonzero answer into both errno and the return value.
 */
#include "platform/file_fault.h"

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

std::atomic<FileWriteFault> g_hook{nullptr};

}  // namespace

void SetFileWriteFaultForTesting(FileWriteFault hook) { g_hook.store(hook); }

namespace internal {

int FileWriteFaultFor(const std::string& path) {
  // A single load keeps the null test and the call on the same hook.
  const FileWriteFault hook = g_hook.load();
  if (hook == nullptr) return 0;
  const int error = hook(path.c_str());
  if (error != 0) errno = error;
  return error;
}

}  // namespace internal
}  // namespace platform
