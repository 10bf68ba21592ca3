// The files that make a window visible to every process of the user, in the
// runtime folder's windows/ subfolder:
//
//   <handle>       the window's description (format below), write-locked
//                  with a POSIX record lock by the owner process for the
//                  window's life: a reader finds it unlocked only when the
//                  owner died, and then removes both files as stale
//   <handle>.sock  the Unix-domain stream socket that takes messages
//
// <handle> is the handle in 8 lower-case hex digits. The description is a
// 20-byte header (magic 0x49574B56 "VKWI", version 1, owner pid, class
// length, title length; 32-bit little-endian) and the class name and title
// in UTF-16LE. A handle is the owner's pid (22 bits) with a per-process
// counter in bits 22-30, so handles are unique on the machine and never
// negative as 32-bit signed numbers. Creating and removing files is
// serialised by an flock on windows/.lock.
//
// POSIX record locks belong to the process and fall when any descriptor of
// the file closes, so this process never opens the description of one of
// its own windows: callers look their own windows up in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/scoped_fd.h"
#include "platform/window_text.h"
#include "tolvid/platform.h"

namespace platform::wnd {

constexpr uint32_t kHandlePidBits = 22;
constexpr uint32_t kHandlePidMask = (1u << kHandlePidBits) - 1;
constexpr uint32_t kHandleCounterLimit = 1u << 9;  // windows alive at once per process

// The class name and title of a window.
struct WindowText {
  std::u16string class_name;
  std::u16string title;
};

class WindowFiles {
 public:
  // Publishes a window of this process under `handle`: binds and listens on
  // its socket and writes its locked description. Files of an earlier,
  // dead holder of the handle are replaced. Null on failure (the handle is
  // held by a live process, or the runtime folder is unusable).
  static std::unique_ptr<WindowFiles> Create(VekHwnd handle, const WindowText& text);

  WindowFiles(const WindowFiles&) = delete;
  WindowFiles& operator=(const WindowFiles&) = delete;
  // Removes both files and closes the socket.
  ~WindowFiles();

  // The listening socket (non-blocking).
  int listen_fd() const { return listen_.get(); }

  // This process's pid.
  static uint32_t OwnPid();
  // True when `handle` carries this process's pid.
  static bool IsOwnHandle(VekHwnd handle);

  // Reads the description of a window of another process; false when it
  // is not a live window (stale files are removed on the way) or the
  // description is malformed.
  static bool ReadPeer(VekHwnd handle, WindowText* text);

  // Every handle that has a description file, ascending; not checked.
  static std::vector<VekHwnd> ListHandles();

  // Connects a new (blocking) stream socket to the window's socket,
  // waiting at most timeout_ms for room in its backlog. Invalid on failure;
  // a refused connection to a dead window removes its files.
  static ScopedFd Connect(VekHwnd handle, uint32_t timeout_ms);

 private:
  WindowFiles(std::string dir, VekHwnd handle, ScopedFd listen, ScopedFd description);
  std::string dir_;
  VekHwnd handle_;
  ScopedFd listen_;
  ScopedFd description_;
};

}  // namespace platform::wnd
