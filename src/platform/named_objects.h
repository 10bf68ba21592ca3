// Named kernel objects of the user, visible to every process of the user: each
// is a file in the runtime folder's objects/ subfolder named exactly by the
// object's name. Names containing '/' or NUL, "." and "..", and names longer
// than 255 bytes are refused.
//
// On Windows they are the session's real named kernel objects (an event, a
// mutex, a section of the paging file); names that are empty, hold '\' or
// NUL, or are longer than 260 code units are refused. A mutex there belongs
// to the thread that took it (Lock and Unlock on one thread; that thread may
// take it again through a second object), a holder that dies leaves it
// abandoned for the next waiter, and a mapping keeps the size it was made
// with: opening or creating it with a larger size fails. An object there
// lives while a handle to it is open, so StillNamed is always true.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// A named event used for its existence only: it exists while any holder
// lives (each holder keeps a shared flock on its file). A copy inherited by
// a forked child releases nothing of its parent's hold.
class VEK_PLATFORM_EXPORT NamedEvent {
 public:
  // Creates or joins the event; null on failure.
  static std::unique_ptr<NamedEvent> Create(std::u16string_view name);
  // True while some live process holds the event.
  static bool Exists(std::u16string_view name);
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  // Releases this holder.
  ~NamedEvent();

 private:
  NamedEvent(int fd, std::string path);
  int fd_;
  std::string path_;
  int owner_pid_;  // a forked child's copy shares the lock and only closes
};

// A named mutex across processes: an exclusive flock, freed when the holder
// dies. Not re-entrant: Lock while this object holds it returns true at once
// and one Unlock frees it. Two objects opened by the same name exclude each
// other, also in one process; one object is not for several threads at once.
// A copy inherited by a forked child shares its parent's lock: destroying it
// there does not unlock it.
class VEK_PLATFORM_EXPORT NamedMutex {
 public:
  // Opens (creating when missing) the mutex; null on failure.
  static std::unique_ptr<NamedMutex> Open(std::u16string_view name);
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();
  // Waits up to timeout_ms (-1: forever) for the mutex; true when held.
  bool Lock(int timeout_ms);
  // Releases the mutex when held by this object.
  void Unlock();
  // Whether the name still leads to this object's file: false once the file
  // (or the runtime folder) was removed or replaced, when openers by the name
  // no longer exclude this object.
  bool StillNamed() const;

 private:
  NamedMutex(int fd, std::string path);
  int fd_;
  std::string path_;
  bool held_ = false;
  int owner_pid_;  // a forked child's copy shares the lock and only closes
};

// A named file mapping: a file in objects/ of a fixed size mapped MAP_SHARED.
// It exists while any holder (an object of any process) lives: each holder
// keeps a shared flock on the file, the last to close removes it, and a file
// left by holders that died is removed by the next opener. A mapping made
// again after that starts with zero bytes. A copy inherited by a forked child
// releases nothing of its parent's hold.
class VEK_PLATFORM_EXPORT FileMapping {
 public:
  // Opens the mapping, creating it with `size` zero bytes when missing (a
  // shorter existing file is extended); null on failure. `created`, when not
  // null, tells whether this call made it. A new mapping appears to other
  // processes only once it has its size.
  static std::unique_ptr<FileMapping> Create(std::u16string_view name, size_t size,
                                             bool* created = nullptr);
  // Opens an existing mapping of at least `size` bytes; null when missing.
  static std::unique_ptr<FileMapping> Open(std::u16string_view name, size_t size);
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping();
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Whether the name still leads to this mapping's file: false once the file
  // (or the runtime folder) was removed or replaced, when openers by the name
  // no longer see what is written here.
  bool StillNamed() const;

 private:
  FileMapping(uint8_t* data, size_t size, int fd, std::string path);
  uint8_t* data_;
  size_t size_;
  int fd_;  // holds the shared flock
  std::string path_;
  int owner_pid_;  // a forked child's copy shares the lock and only closes
};

}  // namespace platform
