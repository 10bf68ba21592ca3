// File versions on Windows: the system's version API (GetFileVersionInfoW,
// VerQueryValueW of "\"), which reads the image's version resource itself.
#include "platform/file_version.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/text.h"
#include "platform/win32/wide.h"

namespace platform {

bool ReadFixedFileInfo(std::u16string_view path, FixedFileInfo* info) {
  if (path.empty() || info == nullptr || win32::HasNul(path)) return false;
  const std::wstring wide = win32::Wide(path);
  DWORD ignored = 0;
  // Zero means failure, which includes a file without a version resource.
  const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  if (size == 0) return false;
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, data.data())) return false;
  void* fixed = nullptr;
  UINT length = 0;
  // The root block lies inside the data buffer, so it is valid only as long as that buffer and is
  // not freed separately.
  if (!VerQueryValueW(data.data(), L"\\", &fixed, &length) || fixed == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  static_assert(sizeof(VS_FIXEDFILEINFO) == sizeof(FixedFileInfo));
  FixedFileInfo found;
  std::memcpy(&found, fixed, sizeof(found));
  // The caller's structure is written only after this check, so a failed call leaves it unchanged.
  if (found.signature != VS_FFI_SIGNATURE) return false;
  *info = found;
  return true;
}

}  // namespace platform
