/*
 * Implements the store's system functions with Win32 calls, converting each UTF-8 path to UTF-16
 * before it reaches a wide-character function. File identity and link count both come from
 * GetFileInformationByHandle, and the folder lock lives as long as its open handle.
 */
#include <windows.h>

#include <string>

#include "platform/text.h"
#include "store_system.h"

namespace expdata {
namespace {

std::wstring WidePath(const std::string& path) {
  const std::u16string wide = platform::Utf8ToUtf16(path);
  return std::wstring(wide.begin(), wide.end());
}

}  // namespace

bool StatFileId(const std::string& path, FileId* id) {
  // Access 0 asks for attributes only, and sharing everything keeps this brief open from blocking
  // others that read, write or delete the file.
  const HANDLE file =
      CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!ok) return false;
  id->device = info.dwVolumeSerialNumber;
  // Joins the two halves into one number: high 1 and low 5 give 4294967301.
  id->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

int OpenFileUnlinked(mdb_filehandle_t handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) return -1;
  return info.nNumberOfLinks == 0 ? 1 : 0;
}

void RemoveFileIfPresent(const std::string& path) { DeleteFileW(WidePath(path).c_str()); }

int64_t CoarseNowMs() { return static_cast<int64_t>(GetTickCount64()); }

uint32_t CurrentProcessNumber() { return GetCurrentProcessId(); }

// Windows processes do not fork.
uint32_t ForkGeneration() { return 0; }
// True although nothing is counted: the constant generation 0 is exact here, which spares callers
// the process number check.
bool ForkCountingActive() { return true; }

COpenLock::COpenLock(const std::string& folder) {
  const HANDLE file = CreateFileW(WidePath(folder + "/open.lock").c_str(),
                                  GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED whole{};
  // Without the fail-immediately flag this waits for the current holder; the sharing mode above
  // lets waiters open the file meanwhile.
  LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
  handle_ = reinterpret_cast<intptr_t>(file);
}

COpenLock::~COpenLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace expdata
