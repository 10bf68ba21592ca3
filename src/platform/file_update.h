// Internal file helpers of the platform layer: bounded whole-file reads,
// atomic replacement and locked read-modify-write updates that several
// processes may run on the same file at once without losing an update.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::internal {

enum class ReadStatus { kOk, kMissing, kTooLarge, kError };

// Reads a whole regular file of at most max_bytes. Never blocks on a FIFO or
// device (they are refused with kError).
ReadStatus ReadFileBounded(const std::string& path, size_t max_bytes, std::string* out);

// Writes bytes to a temporary file beside `path`, syncs it and renames it over
// `path`; a replaced file keeps its permissions, a new one gets `mode` less
// the umask. On failure `path` is unchanged and the temporary file removed.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);
// The same with the bytes given as parts written in order.
bool ReplaceFileAtomically(const std::string& path, std::initializer_list<std::string_view> parts,
                           mode_t mode);

// Copies the regular file `from` to `to` through a temporary file beside
// `to` that is synced and renamed over it (the copy gets the permissions of
// `from` less the umask). On failure `to` is unchanged.
bool CopyFileAtomically(const std::string& from, const std::string& to);

// Read-modify-write under an exclusive flock on `path` (created with
// create_mode when missing): `edit` gets the current bytes (empty for a new
// file) and returns false to abandon the update. The result replaces the file
// atomically, so lock-free readers see the old or the new bytes, never a mix.
// A waiter that took the lock on a file another writer has since replaced
// starts again on the new file. False when the file cannot be opened or
// locked, is larger than max_bytes, `edit` refused, or the write failed; the
// file is then unchanged, and a file that was missing is missing again.
// Every write asks the fault hook of file_fault.h first.
bool UpdateFileLocked(const std::string& path, size_t max_bytes, mode_t create_mode,
                      const std::function<bool(std::string* bytes)>& edit);

}  // namespace platform::internal
