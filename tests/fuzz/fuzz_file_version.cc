// Fuzzes the PE and ELF version readers with arbitrary images.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/file_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::FixedFileInfo info;
  if (platform::ParseFixedFileInfo(std::string_view(reinterpret_cast<const char*>(data), size),
                                   &info) &&
      info.signature != 0xFEEF04BD) {
    __builtin_trap();  // a version is only ever reported with its signature
  }
  return 0;
}
