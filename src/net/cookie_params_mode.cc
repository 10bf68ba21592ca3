/*
 * Holds one process-wide flag, atomic so that threads can set and read it without a lock.
 */
#include "net/cookie_params_mode.h"

#include <atomic>

namespace tolvid {
namespace {

std::atomic<int> g_cookie_params_mode{0};

}  // namespace

void SetCookieParamsModeOn() { g_cookie_params_mode.store(1); }

bool IsCookieParamsModeOn() { return g_cookie_params_mode.load() == 1; }

}  // namespace tolvid
