// Test child: writes many values into a registry hive or an ini file, one
// write at a time, so that several such processes race on the same file.
//   child_sys_writer reg <prefix> <count>
//   child_sys_writer ini <file> <prefix> <count>
// Exits 0 when every write reported success.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "reg") {
    const std::u16string prefix = platform::Utf8ToUtf16(argv[2]);
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
      const std::u16string name = prefix + platform::ToWide(i);
      if (!platform::RegWriteDword(platform::Hive::kCurrentUser, u"Software\\Race", name,
                                   static_cast<uint32_t>(i))) {
        std::fprintf(stderr, "write %d failed\n", i);
        return 1;
      }
    }
    return 0;
  }
  if (argc == 5 && std::string(argv[1]) == "ini") {
    const std::u16string file = platform::Utf8ToUtf16(argv[2]);
    const std::u16string prefix = platform::Utf8ToUtf16(argv[3]);
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
      if (!platform::WritePrivateProfileString(u"race", prefix + platform::ToWide(i),
                                               platform::ToWide(i), file)) {
        std::fprintf(stderr, "write %d failed\n", i);
        return 1;
      }
    }
    return 0;
  }
  std::fprintf(stderr,
               "usage: child_sys_writer reg <prefix> <count> | ini <file> <prefix> <count>\n");
  return 2;
}
