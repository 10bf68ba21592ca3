// An append-only file handle: FILE_APPEND_DATA without FILE_WRITE_DATA makes
// every write land at the end of the file, also with other writers. Other
// processes may read, write, rename and delete the file while it is open.
#include "platform/append_file.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/file_fault.h"
#include "platform/text.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::HandleToInt;
using win32::IntToHandle;
using win32::ScopedHandle;
using win32::Wide;

// The volume and file index that identify an open file.
bool Identity(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileInformationByHandle(file, info) != 0;
}

}  // namespace

AppendFile::AppendFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

std::unique_ptr<AppendFile> AppendFile::Open(std::u16string_view path) {
  // A NUL inside the path would end the C string early and open a different, shorter name.
  if (path.empty() || win32::HasNul(path)) return nullptr;
  // Reading attributes is asked for besides appending because Size and IsAtPath query this same
  // handle. A missing file is created, an existing one keeps its bytes.
  ScopedHandle file(CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return nullptr;
  // From here the object owns the handle, and its destructor closes it.
  return std::unique_ptr<AppendFile>(
      new AppendFile(HandleToInt(file.release()), Utf16ToUtf8(path)));
}

AppendFile::~AppendFile() { CloseHandle(IntToHandle(fd_)); }

bool AppendFile::Append(std::string_view bytes) {
  // An injected fault fails the call before any byte is written.
  if (internal::FileWriteFaultFor(path_) != 0) return false;
  while (!bytes.empty()) {
    // WriteFile counts in a DWORD, so 2.5 GiB goes out as 1, 1 and 0.5 GiB. If a later piece
    // fails, the earlier ones stay in the file.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    // A successful write of zero bytes counts as failure, since the loop would otherwise never
    // end.
    if (!WriteFile(IntToHandle(fd_), bytes.data(), chunk, &written, nullptr) || written == 0) {
      errno = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

long long AppendFile::Size() const {
  LARGE_INTEGER size;
  return GetFileSizeEx(IntToHandle(fd_), &size) ? static_cast<long long>(size.QuadPart) : -1;
}

// Tells whether the path still names the open file, by comparing volume serial and file index;
// false after a rename, a deletion or a replacement. Both handles stay open during the comparison,
// so an index cannot be reused between the two queries.
bool AppendFile::IsAtPath() const {
  ScopedHandle by_path(CreateFileW(Wide(Utf8ToUtf16(path_)).c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION mine, named;
  return by_path.valid() && Identity(IntToHandle(fd_), &mine) && Identity(by_path.get(), &named) &&
         mine.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         mine.nFileIndexHigh == named.nFileIndexHigh && mine.nFileIndexLow == named.nFileIndexLow;
}

}  // namespace platform
