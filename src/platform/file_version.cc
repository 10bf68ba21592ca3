#include "platform/file_version.h"

#include "platform/text.h"

namespace platform {

std::u16string FileVersionText(std::u16string_view path) {
  FixedFileInfo info;
  if (!ReadFixedFileInfo(path, &info)) return u"0.0.0.0";
  return FormatW(u"%u.%u.%u.%u", info.file_version_ms >> 16, info.file_version_ms & 0xFFFF,
                 info.file_version_ls >> 16, info.file_version_ls & 0xFFFF);
}

}  // namespace platform
