// Fuzzes the hive parser with arbitrary hive files: reads and writes must
// fail cleanly on malformed files, a write that succeeds must read back, and
// a refused write must leave the file as it was.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_scratch.h"
#include "platform/registry.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    setenv("VEK_REGISTRY_DIR", vekfuzz::ScratchDir().c_str(), 1);
    return true;
  }();
  (void)ready;
  const std::string path =
      platform::Utf16ToUtf8(platform::RegistryHiveFile(platform::Hive::kCurrentUser));
  vekfuzz::PutFile(path, data, size);
  std::u16string text;
  uint32_t dword;
  platform::RegReadString(platform::Hive::kCurrentUser, u"k", u"n", &text);
  platform::RegReadDword(platform::Hive::kCurrentUser, u"Software\\Vektolv", u"", &dword);
  if (platform::RegWriteDword(platform::Hive::kCurrentUser, u"Fuzz\\Key", u"value", 77)) {
    if (!platform::RegReadDword(platform::Hive::kCurrentUser, u"fuzz\\key", u"VALUE", &dword) ||
        dword != 77) {
      __builtin_trap();
    }
  } else {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string after = s.str();
    if (after.size() != size || (size > 0 && std::memcmp(after.data(), data, size) != 0)) {
      __builtin_trap();
    }
  }
  return 0;
}
