// File operations of the data stores: attributes in the form the stores test
// them (read-only, missing), deletion, and whole-file writes from several
// parts that readers never see half-written. RemoveFile is in folders.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/export.h"

namespace platform {

// What FileAttributes reports for a path that does not exist (every bit set).
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
// The file may not be written by its owner.
inline constexpr uint32_t kFileAttributeReadOnly = 0x1u;
// The path is a folder.
inline constexpr uint32_t kFileAttributeDirectory = 0x10u;
// A regular file with neither attribute above.
inline constexpr uint32_t kFileAttributeNormal = 0x80u;

// The attributes of the path (symbolic links followed), or
// kInvalidFileAttributes when it does not exist or cannot be examined.
VEK_PLATFORM_EXPORT uint32_t FileAttributes(std::u16string_view path);

// Sets or clears the read-only attribute (the owner's write permission);
// false when the path does not exist or its mode cannot be changed.
VEK_PLATFORM_EXPORT bool SetFileReadOnly(std::u16string_view path, bool read_only);

// Makes `parts`, in order, the whole content of the file at `path`: written
// to a temporary file beside it, synced and renamed over it, so a reader
// sees the old file, no file, or the complete new one. A new file gets 0644
// less the umask. False on failure (the write fault hook included); the
// temporary file is then removed and `path` unchanged. The folder must exist.
VEK_PLATFORM_EXPORT bool WriteFileParts(std::u16string_view path,
                                        std::initializer_list<std::string_view> parts);

}  // namespace platform
