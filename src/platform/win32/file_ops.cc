/*
 * Reads and changes file attributes through the Win32 calls, reduced to the platform's own flags,
 * and hands whole-file writes to the atomic replacement helper.
 */
#include "platform/file_ops.h"

#include <windows.h>

#include "platform/file_update.h"
#include "platform/folders.h"
#include "platform/win32/wide.h"

namespace platform {

uint32_t FileAttributes(std::u16string_view path) {
  if (path.empty() || win32::HasNul(path)) return kInvalidFileAttributes;
  const DWORD a = GetFileAttributesW(win32::Wide(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return kInvalidFileAttributes;
  uint32_t attributes = 0;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) attributes |= kFileAttributeDirectory;
  if ((a & FILE_ATTRIBUTE_READONLY) != 0) attributes |= kFileAttributeReadOnly;
  // Hidden or archive bits alone add no flag, so such a file reports as normal.
  return attributes == 0 ? kFileAttributeNormal : attributes;
}

bool SetFileReadOnly(std::u16string_view path, bool read_only) {
  if (path.empty() || win32::HasNul(path)) return false;
  const std::wstring wide = win32::Wide(path);
  const DWORD a = GetFileAttributesW(wide.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  // Starts from the current attributes so that the other bits, such as hidden, survive the change.
  DWORD changed = read_only ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~FILE_ATTRIBUTE_READONLY);
  // FILE_ATTRIBUTE_NORMAL is valid only alone.
  changed &= ~FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(wide.c_str(), changed == 0 ? FILE_ATTRIBUTE_NORMAL : changed) != 0;
}

bool WriteFileParts(std::u16string_view path, std::initializer_list<std::string_view> parts) {
  if (path.empty()) return false;
  // The mode has no effect here: this backend's replacement ignores it.
  return internal::ReplaceFileAtomically(NativePath(path), parts, 0644);
}

}  // namespace platform
