// The whole-file operations of folders.h, over the atomic file updates of
// each backend and its native path.
#include "platform/folders.h"

#include "platform/file_update.h"
#include "platform/text.h"

namespace platform {

bool ReadWholeFile(std::u16string_view path, size_t max_bytes, std::string* out) {
  if (path.empty() || out == nullptr) return false;
  return internal::ReadFileBounded(NativePath(path), max_bytes, out) == internal::ReadStatus::kOk;
}

bool WriteWholeFile(std::u16string_view path, std::string_view bytes) {
  if (path.empty()) return false;
  return internal::ReplaceFileAtomically(NativePath(path), bytes, 0644);
}

bool CopyFileReplacing(std::u16string_view from, std::u16string_view to) {
  if (from.empty() || to.empty()) return false;
  return internal::CopyFileAtomically(NativePath(from), NativePath(to));
}

// UTF-8 on every system: the file names of Linux, and on Windows what the C
// libraries built for it here (LMDB) take and turn back into the wide path
// of the system calls.
std::string NativePath(std::u16string_view path) { return Utf16ToUtf8(path); }

}  // namespace platform
