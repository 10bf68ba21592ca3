// A host program that signs "tolv" in through libvekexplogin.so, for the
// tests that kill a host mid-run. Runs in the test's folders (inherited
// environment) against the deployment settings of $VEK_DEPLOY_CONFIG.
//
//   faults_signin_host complete
//     signs in, prints "result <success> <error code>" and exits 0.
//   faults_signin_host stop-before-cache-valid
//     signs in; at the first registry write after the three list files were
//     saved (the one that marks the cache valid, or one before it) prints
//     "stopped" and waits there to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "net_test_env.h"
#include "platform/file_fault.h"
#include "platform/text.h"
#include "tolvid/platform.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

namespace {

constexpr char16_t kKey[] = u"tolv";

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
  if (!stop) return 0;
  static const char kLine[] = "stopped\n";
  (void)!write(STDOUT_FILENO, kLine, sizeof kLine - 1);
  for (;;) pause();
}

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
    const char* registry = std::getenv("VEK_REGISTRY_DIR");
    if (registry == nullptr) return 2;
    g_registry_dir = registry;
    platform::SetFileWriteFaultForTesting(StopBeforeCacheValid);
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
