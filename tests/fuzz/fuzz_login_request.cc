// Fuzzes the login service window's WM_COPYDATA handling: the code is taken
// from the first input byte (the request codes 10 to 15, the page result
// 4003, an unknown one, or after 0xFF a raw code of any width from the next
// eight bytes), the rest is the record's bytes, of any length.
// The service runs over the stand-in login library in a scratch install
// folder that has no helper programs, so no input starts a process. Nothing
// may crash, hang or grow without bound, whatever the bytes.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "login/login_records.h"
#include "login/vek_login_srv_mgr.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "tolvid/platform.h"

#ifndef VEK_STAGE_DIR
#error "VEK_STAGE_DIR must be defined"
#endif

namespace {

constexpr uint32_t kCodes[] = {10, 11, 12, 13, 15, 4003, 77};

struct Service {
  Service() {
    namespace fs = std::filesystem;
    const std::string root = vekfuzz::ScratchDir();
    for (const char* sub : {"runtime", "data", "config", "registry", "install"}) {
      fs::create_directories(root + "/" + sub);
    }
    fs::permissions(root + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("VEK_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("VEK_REGISTRY_DIR", (root + "/registry").c_str(), 1);
    setenv("VEK_DEPLOY_CONFIG", (root + "/install/deploy.ini").c_str(), 1);
    fs::create_symlink(std::string(VEK_STAGE_DIR) + "/VekLogin.so", root + "/install/VekLogin.so");
    platform::RegWriteString(platform::Hive::kLocalMachine, tolvid::kAppPathsKey,
                             tolvid::kAppPathsValue, platform::Utf8ToUtf16(root + "/install"));
    if (tolvid::CVekLoginSrvMgr::Instance().StartLoginService() != 1) abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Service service;
  if (size == 0) return 0;
  // 0xFF: a raw code of any width in the next eight bytes.
  uintptr_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
  size_t at = 1;
  if (data[0] == 0xFF && size >= 1 + sizeof code) {
    std::memcpy(&code, data + 1, sizeof code);
    at += sizeof code;
  }
  std::vector<uint8_t> bytes(data + at, data + size);
  tolvid::CVekLoginSrvMgr& login = tolvid::CVekLoginSrvMgr::Instance();
  constexpr size_t kCommandAt = offsetof(tolvid::CommandRequestRecord, command);
  int32_t command = 0;
  if (code == tolvid::kLoginReqCommand && bytes.size() >= kCommandAt + 4) {
    std::memcpy(&command, bytes.data() + kCommandAt, 4);
    // A credential sign-in keeps every account object it creates for the
    // life of the library; the fuzz run would grow without bound.
    if (command == 1730) {
      command = 0;
      std::memcpy(bytes.data() + kCommandAt, &command, 4);
    }
  }
  const VekCopyData copy{code, static_cast<uint32_t>(bytes.size()),
                         bytes.empty() ? nullptr : bytes.data()};
  login.window().OnCopyData(copy);
  if (command == 1401) {
    // Registered classes live as long as the process: take it out again.
    command = 1402;
    std::memcpy(bytes.data() + kCommandAt, &command, 4);
    login.window().OnCopyData(copy);
  }
  // Account events of the library's thread arrive as posted messages.
  while (VekPumpMessages(0) > 0) {
  }
  return 0;
}
