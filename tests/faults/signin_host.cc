// A host program that signs "tolv" in through the library's exports, for the
// tests that kill a host mid-run. Runs in the test's folders (inherited
// environment) against the deployment settings of $VEK_DEPLOY_CONFIG.
//
//   faults_signin_host complete
//     signs in, prints "result <success> <error code>" and exits 0.
//   faults_signin_host stop-before-cache-valid
//     signs in; after the three list files were saved and before the cache
//     is marked valid prints "stopped" and waits there to be killed.
#include <cstdio>
#include <cstring>
#include <string>

#include "net_test_env.h"
#include "process_end.h"
#include "signin_host_stop.h"
#include "tolvid/platform.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

namespace faulttest {

void Stopped() {
  std::fputs("stopped\n", stdout);
  std::fflush(stdout);
  reltest::WaitToBeKilled();
}

}  // namespace faulttest

namespace {

constexpr char16_t kKey[] = u"tolv";

struct Result {
  bool got = false;
  tolvid::SignInResultRecord record{};
};

intptr_t ClientProc(VekHwnd, uint32_t msg, uintptr_t, intptr_t lparam, void* user) {
  if (msg != VEK_WM_COPYDATA || lparam == 0) return 0;
  const auto* data = reinterpret_cast<const VekCopyData*>(lparam);
  auto* result = static_cast<Result*>(user);
  if (data->code == tolvid::kNotifySignInResult && data->size == sizeof(result->record)) {
    std::memcpy(&result->record, data->data, sizeof(result->record));
    result->got = true;
  }
  return 1;
}

tolvid::UserAccountRecord Account() { return nettest::TestAccountRecord(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string mode = argv[1];
  if (mode == "stop-before-cache-valid") {
    if (!faulttest::ArmStopBeforeCacheValid()) return 2;
  } else if (mode != "complete") {
    return 2;
  }
  tolvid::IVekExpLogin* login = CreateExpLogin();
  if (login == nullptr || login->Start(kKey, 0) != 1) return 3;
  Result result;
  const VekHwnd window =
      VekCreateWindow(u"JxVekExpClient", u"JxVekExpClient_tolv", ClientProc, &result);
  if (window == 0 || login->SignIn(kKey, Account(), 0) != 1) return 4;
  // Bounded: 60 s of pumping at most.
  for (int i = 0; i < 6000 && !result.got; ++i) VekPumpMessages(10);
  VekDestroyWindow(window);
  login->Stop(kKey);
  if (!result.got) return 5;
  std::printf("result %d %d\n", result.record.success, result.record.error_code);
  std::fflush(stdout);
  return 0;
}
