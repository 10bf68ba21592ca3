// Name lookups of the test program pass through here: the program defines
// getaddrinfo, so libcurl's resolver threads call this one. While armed, a
// lookup of kStallingHost blocks until Release(), as a resolver that never
// answers would; every other name goes to the C library.
#pragma once

#include <chrono>
#include <cstddef>

namespace vektest {

inline constexpr char kStallingHost[] = "stall.invalid";

class StallingResolver {
 public:
  // From now on lookups of kStallingHost block until Release().
  static void Arm();
  // Waits until `count` lookups of the host are blocked in total; false after
  // `limit`.
  static bool WaitForStalled(size_t count, std::chrono::milliseconds limit);
  // Lets every blocked lookup fail (EAI_AGAIN) and waits until each has
  // returned; false after `limit`.
  static bool Release(std::chrono::milliseconds limit);
};

}  // namespace vektest
