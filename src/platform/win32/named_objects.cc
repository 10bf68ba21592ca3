// Named kernel objects of the session: real events, mutexes and
// paging-file-backed file mappings, named exactly by the object's name.
// Names that are empty, hold '\' (a namespace separator) or NUL, or are
// longer than MAX_PATH code units are refused.
#include "platform/named_objects.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::HandleToInt;
using win32::IntToHandle;

bool ValidName(std::u16string_view name, std::wstring* wide) {
  if (name.empty() || name.size() > MAX_PATH || win32::HasNul(name) ||
      name.find(u'\\') != std::u16string_view::npos) {
    return false;
  }
  *wide = win32::Wide(name);
  return true;
}

}  // namespace

// --- NamedEvent ---------------------------------------------------------
//
// A manual-reset event that nobody signals: the system keeps it while a
// handle to it is open, which is all its holders need.

NamedEvent::NamedEvent(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), owner_pid_(static_cast<int>(GetCurrentProcessId())) {}

std::unique_ptr<NamedEvent> NamedEvent::Create(std::u16string_view name) {
  std::wstring wide;
  if (!ValidName(name, &wide)) return nullptr;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, wide.c_str());
  if (event == nullptr) return nullptr;
  return std::unique_ptr<NamedEvent>(new NamedEvent(HandleToInt(event), std::string()));
}

bool NamedEvent::Exists(std::u16string_view name) {
  std::wstring wide;
  if (!ValidName(name, &wide)) return false;
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, wide.c_str());
  if (event == nullptr) return false;
  CloseHandle(event);
  return true;
}

NamedEvent::~NamedEvent() { CloseHandle(IntToHandle(fd_)); }

// --- NamedMutex ---------------------------------------------------------
//
// A real mutex: a holder that dies leaves it abandoned, and the next wait
// takes it (WAIT_ABANDONED) as the holder's death frees a lock elsewhere.
// Ownership belongs to the thread that took it, so Lock and Unlock of one
// object happen on one thread, and the system lets that thread take it
// again through a second object of the same name.

NamedMutex::NamedMutex(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), owner_pid_(static_cast<int>(GetCurrentProcessId())) {}

// A kernel object lives while any handle to it is open, so this object's
// name leads to it for as long as the object exists.
bool NamedMutex::StillNamed() const { return true; }

std::unique_ptr<NamedMutex> NamedMutex::Open(std::u16string_view name) {
  std::wstring wide;
  if (!ValidName(name, &wide)) return nullptr;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
  if (mutex == nullptr) return nullptr;
  return std::unique_ptr<NamedMutex>(new NamedMutex(HandleToInt(mutex), std::string()));
}

NamedMutex::~NamedMutex() {
  Unlock();
  CloseHandle(IntToHandle(fd_));
}

bool NamedMutex::Lock(int timeout_ms) {
  if (held_) return true;
  const DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  const DWORD rc = WaitForSingleObject(IntToHandle(fd_), wait);
  held_ = rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED;
  return held_;
}

void NamedMutex::Unlock() {
  if (!held_) return;
  ReleaseMutex(IntToHandle(fd_));
  held_ = false;
}

// --- FileMapping --------------------------------------------------------
//
// A section of the paging file: zero-filled when made, kept by the system
// while any handle or view of any process is open. Its size is fixed when
// it is made, so an existing one smaller than asked for is refused.

FileMapping::FileMapping(uint8_t* data, size_t size, int fd, std::string path)
    : data_(data),
      size_(size),
      fd_(fd),
      path_(std::move(path)),
      owner_pid_(static_cast<int>(GetCurrentProcessId())) {}

namespace {

// Maps `size` bytes of the section; null when it is smaller.
uint8_t* MapView(HANDLE section, size_t size) {
  void* view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
  if (view == nullptr) return nullptr;
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(view, &info, sizeof(info)) == 0 || info.RegionSize < size) {
    UnmapViewOfFile(view);
    return nullptr;
  }
  return static_cast<uint8_t*>(view);
}

}  // namespace

std::unique_ptr<FileMapping> FileMapping::Create(std::u16string_view name, size_t size,
                                                 bool* created) {
  if (created != nullptr) *created = false;
  std::wstring wide;
  if (size == 0 || !ValidName(name, &wide)) return nullptr;
  const uint64_t wanted = size;
  win32::ScopedHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                                 static_cast<DWORD>(wanted >> 32),
                                                 static_cast<DWORD>(wanted), wide.c_str()));
  if (!section.valid()) return nullptr;
  const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
  uint8_t* data = MapView(section.get(), size);
  if (data == nullptr) return nullptr;
  if (created != nullptr) *created = made;
  return std::unique_ptr<FileMapping>(
      new FileMapping(data, size, HandleToInt(section.release()), std::string()));
}

std::unique_ptr<FileMapping> FileMapping::Open(std::u16string_view name, size_t size) {
  std::wstring wide;
  if (size == 0 || !ValidName(name, &wide)) return nullptr;
  win32::ScopedHandle section(
      OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, wide.c_str()));
  if (!section.valid()) return nullptr;
  uint8_t* data = MapView(section.get(), size);
  if (data == nullptr) return nullptr;
  return std::unique_ptr<FileMapping>(
      new FileMapping(data, size, HandleToInt(section.release()), std::string()));
}

// As for the mutex: the section lives while this object holds its handle.
bool FileMapping::StillNamed() const { return true; }

FileMapping::~FileMapping() {
  UnmapViewOfFile(data_);
  CloseHandle(IntToHandle(fd_));
}

}  // namespace platform
