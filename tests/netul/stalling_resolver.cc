/*
 * Replaces getaddrinfo for the whole program: a lookup of one host name waits on a condition
 * variable until the test lets it go, and other lookups are forwarded. Test and lookup threads
 * meet in one record, an armed flag and two running totals guarded by a mutex. A test arms first,
 * starts its lookup, waits until it is counted in, then releases.
 */
#include "stalling_resolver.h"

#include <dlfcn.h>
#include <netdb.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace vektest {
namespace {

// A lookup that nobody releases still ends after this, so a failed test
// cannot leave a thread blocked for ever.
constexpr std::chrono::seconds kLongestStall{120};

struct State {
  std::mutex lock;
  std::condition_variable changed;
  bool armed = false;
  size_t entered = 0;
  size_t returned = 0;
};

State& Shared() {
  // Never freed, so a thread still blocked while the program exits keeps a valid mutex.
  static State* state = new State();
  return *state;
}

using GetAddrInfoFn = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetAddrInfoFn RealGetAddrInfo() {
  // RTLD_NEXT skips the definition below; finding that one would recurse.
  static const auto real = reinterpret_cast<GetAddrInfoFn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real;
}

int Stall() {
  State& s = Shared();
  std::unique_lock<std::mutex> hold(s.lock);
  ++s.entered;
  s.changed.notify_all();
  s.changed.wait_for(hold, kLongestStall, [&] { return !s.armed; });
  ++s.returned;
  s.changed.notify_all();
  return EAI_AGAIN;
}

}  // namespace

void StallingResolver::Arm() {
  State& s = Shared();
  std::lock_guard<std::mutex> hold(s.lock);
  s.armed = true;
}

bool StallingResolver::WaitForStalled(size_t count, std::chrono::milliseconds limit) {
  State& s = Shared();
  std::unique_lock<std::mutex> hold(s.lock);
  // The total is never reset: after one finished lookup, waiting for the next needs a count of 2.
  return s.changed.wait_for(hold, limit, [&] { return s.entered >= count; });
}

bool StallingResolver::Release(std::chrono::milliseconds limit) {
  State& s = Shared();
  std::unique_lock<std::mutex> hold(s.lock);
  s.armed = false;
  s.changed.notify_all();
  return s.changed.wait_for(hold, limit, [&] { return s.returned == s.entered; });
}

}  // namespace vektest

extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node,
                                                                  const char* service,
                                                                  const addrinfo* hints,
                                                                  addrinfo** result) {
  if (node != nullptr && std::strcmp(node, vektest::kStallingHost) == 0) {
    return vektest::Stall();
  }
  vektest::GetAddrInfoFn real = vektest::RealGetAddrInfo();
  return real == nullptr ? EAI_FAIL : real(node, service, hints, result);
}
