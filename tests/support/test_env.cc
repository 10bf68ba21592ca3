#include "test_env.h"

#include <thread>

#ifndef VEK_STAGE_DIR
#error "VEK_STAGE_DIR must be defined"
#endif

namespace vektest {

std::string StageDir() { return VEK_STAGE_DIR; }

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vektest
