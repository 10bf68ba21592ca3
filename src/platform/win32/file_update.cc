// The file helpers of file_update.h over the Win32 file API. Paths arrive as
// UTF-8. A replacement is a temporary file beside the target, flushed and
// moved over it with MoveFileExW (write-through), so readers see the old or
// the new bytes. Locked updates are not built here: the registry and profile
// writers of this backend are the system's own.
#include "platform/file_update.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/file_fault.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace platform::internal {
namespace {

using win32::ScopedHandle;
using win32::Wide;

std::wstring WidePath(const std::string& path) { return Wide(Utf8ToUtf16(path)); }

// An errno value for the last system error, for callers that report errno.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    default:
      return EIO;
  }
}

bool Fail() {
  errno = ErrnoOf(GetLastError());
  return false;
}

// A name beside `path` that no other writer of this or another process uses.
std::string TemporaryBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".tmp." + std::to_string(GetCurrentProcessId()) + "." +
         std::to_string(counter.fetch_add(1));
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool Replace(const std::string& path, std::initializer_list<std::string_view> parts) {
  if (FileWriteFaultFor(path) != 0) return false;
  const std::string temporary = TemporaryBeside(path);
  const std::wstring wide_temporary = WidePath(temporary);
  ScopedHandle file(CreateFileW(wide_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Fail();
  bool ok = true;
  for (std::string_view part : parts) ok = ok && WriteAll(file.get(), part);
  ok = ok && FlushFileBuffers(file.get());
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  file.reset();
  if (ok && MoveFileExW(wide_temporary.c_str(), WidePath(path).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD failure = ok ? GetLastError() : error;
  DeleteFileW(wide_temporary.c_str());
  errno = ErrnoOf(failure);
  return false;
}

}  // namespace

ReadStatus ReadFileBounded(const std::string& path, size_t max_bytes, std::string* out) {
  ScopedHandle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::kMissing
                                                                          : ReadStatus::kError;
  }
  // Pipes, consoles and devices are refused without reading.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return ReadStatus::kError;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) return ReadStatus::kError;
  if (static_cast<uint64_t>(size.QuadPart) > max_bytes) return ReadStatus::kTooLarge;
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - got, 1u << 30));
    if (!ReadFile(file.get(), bytes.data() + got, chunk, &n, nullptr)) return ReadStatus::kError;
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  // A file that grew meanwhile is read no further than the limit.
  char extra;
  DWORD more = 0;
  if (ReadFile(file.get(), &extra, 1, &more, nullptr) && more > 0 && got + 1 > max_bytes) {
    return ReadStatus::kTooLarge;
  }
  *out = std::move(bytes);
  return ReadStatus::kOk;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t) {
  return Replace(path, {bytes});
}

bool ReplaceFileAtomically(const std::string& path, std::initializer_list<std::string_view> parts,
                           mode_t) {
  return Replace(path, parts);
}

bool CopyFileAtomically(const std::string& from, const std::string& to) {
  if (FileWriteFaultFor(to) != 0) return false;
  const std::wstring wide_from = WidePath(from);
  const DWORD attributes = GetFileAttributesW(wide_from.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = attributes == INVALID_FILE_ATTRIBUTES ? ENOENT : EISDIR;
    return false;
  }
  const std::wstring wide_temporary = WidePath(TemporaryBeside(to));
  if (!CopyFileW(wide_from.c_str(), wide_temporary.c_str(), TRUE)) return Fail();
  if (MoveFileExW(wide_temporary.c_str(), WidePath(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD failure = GetLastError();
  // A read-only copy (of a read-only source) must be made writable to go.
  SetFileAttributesW(wide_temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(wide_temporary.c_str());
  errno = ErrnoOf(failure);
  return false;
}

}  // namespace platform::internal
