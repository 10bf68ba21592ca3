// Folders and paths: the roaming application-data folder, the host program
// and module paths, path joining, the module file-name rule, file tests.
// Paths are wide texts (UTF-16) holding '/'-separated POSIX paths. On Windows
// they are Windows paths: '\' separators ('/' is read as one), drive and UNC
// roots, names compared by the file system ignoring case; the data folder is
// the roaming application-data known folder, and the module file-name rule
// keeps "X.dll" and "X.exe" as they are.
#pragma once

#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// $XDG_DATA_HOME, else $HOME/.local/share (Windows: %APPDATA% when it is an
// absolute path, else the roaming known folder); created when missing. Empty
// when none can be found.
VEK_PLATFORM_EXPORT std::u16string RoamingAppDataFolder();

// Full path of the host program (/proc/self/exe).
VEK_PLATFORM_EXPORT std::u16string HostProgramPath();

// Full path of the module (shared object or program) that contains `address`.
VEK_PLATFORM_EXPORT std::u16string ModulePathOf(const void* address);

// Joins a relative part to a base path: '\' in the part becomes '/', one '/'
// between them, "." and ".." segments of the part resolved against the base
// (never above its root), a leading separator of the part ignored and a
// trailing one kept. An empty part gives the base.
VEK_PLATFORM_EXPORT std::u16string PathAppend(std::u16string_view base, std::u16string_view part);

// As PathAppend, but each component of the part that does not exist under
// the path built so far is matched against the existing entries ignoring
// ASCII case, as names are looked up on the system the folder names come from
// ("Vektolv/TolvId" finds an existing "Vektolv/tolvid"). Components with no
// match are appended as written.
VEK_PLATFORM_EXPORT std::u16string PathAppendNoCase(std::u16string_view base,
                                                    std::u16string_view part);

// True when the path is absolute: it starts with '/'. On Windows: fully
// qualified, "X:\..." or "\\server\share\..." ('/' counts as '\').
VEK_PLATFORM_EXPORT bool IsAbsolutePath(std::u16string_view path);

// True for the separators of path components: '/'. On Windows '\' and '/'.
VEK_PLATFORM_EXPORT bool IsPathSeparator(char16_t c);

// True when `path` is `base` itself or lies inside it: it starts with `base`
// followed by a separator. Names compare as the file system compares them
// (exactly; on Windows ignoring case).
VEK_PLATFORM_EXPORT bool PathIsWithin(std::u16string_view base, std::u16string_view path);

// The folder part of a path (without the trailing '/'), or "" when none.
VEK_PLATFORM_EXPORT std::u16string PathFolder(std::u16string_view path);

// The file-name part of a path.
VEK_PLATFORM_EXPORT std::u16string PathFileName(std::u16string_view path);

// The one place that maps a Windows module or program name to its file here:
// "X.dll" -> "X.so", "X.exe" -> "X" (suffix ignoring case); '\' -> '/'; any
// other name unchanged.
VEK_PLATFORM_EXPORT std::u16string ModuleFileName(std::u16string_view windows_name);

// True when the path (symbolic links followed) is a regular file.
VEK_PLATFORM_EXPORT bool FileExists(std::u16string_view path);
// True when the path (symbolic links followed) is a folder.
VEK_PLATFORM_EXPORT bool DirectoryExists(std::u16string_view path);

// Creates the folder and every missing parent (mode 0755 rules of umask);
// true when the folder exists afterwards.
VEK_PLATFORM_EXPORT bool CreateDirectories(std::u16string_view path);

// Size of a regular file, or -1.
VEK_PLATFORM_EXPORT long long FileSize(std::u16string_view path);

// Reads a whole regular file of at most max_bytes; false when missing,
// unreadable, not a regular file (never blocks on a FIFO) or larger.
VEK_PLATFORM_EXPORT bool ReadWholeFile(std::u16string_view path, size_t max_bytes,
                                       std::string* out);

// Writes a whole file atomically (temporary file, fsync, rename); a replaced
// file keeps its permissions, a new one gets 0644 less the umask. False on
// failure (the folder must exist), in which case the old file is unchanged.
// Writes, copies and the writers built on them ask the fault hook of
// file_fault.h first.
VEK_PLATFORM_EXPORT bool WriteWholeFile(std::u16string_view path, std::string_view bytes);

// Copies a regular file over `to` (replacing it atomically; the copy gets the
// permissions of `from`). False on failure, and `to` is then unchanged.
VEK_PLATFORM_EXPORT bool CopyFileReplacing(std::u16string_view from, std::u16string_view to);

// Renames a file to `to`, replacing a file there, in one step: a writer that
// holds the file open keeps writing to it under its new name. False on
// failure, and both names are then as they were.
VEK_PLATFORM_EXPORT bool RenameFileReplacing(std::u16string_view from, std::u16string_view to);

// Removes a file (not a folder); true when it was removed.
VEK_PLATFORM_EXPORT bool RemoveFile(std::u16string_view path);

// Converts a wide path to the 8-bit path the system calls take.
VEK_PLATFORM_EXPORT std::string NativePath(std::u16string_view path);

}  // namespace platform
