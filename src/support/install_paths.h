// The suite's folders: the install folder, the per-user data folder and the
// library's own folder. Paths are wide '/'-separated texts; a relative part
// may use '\' and is appended with platform::PathAppend.
#pragma once

#include <string>
#include <string_view>

namespace tolvid {

// The registry key and value that name the install folder when the host
// program is not the suite's main program.
inline constexpr char16_t kAppPathsKey[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vektolv.exe";
inline constexpr char16_t kAppPathsValue[] = u"Path";

// The install folder, with `relative` appended when not empty. Found on the
// first call and kept: the host program's folder when its file name is
// "Vektolv" (any letter case), else the HKLM App Paths "Path" value, else
// empty (an empty install folder makes every sibling-module load fail).
std::u16string GetInstallFolder(std::u16string_view relative = {});

// <application data>/Vektolv/tolvid, with `relative` appended when given.
// When that path does not exist and its last component has no '.', every
// missing folder along it is created. Empty when there is no application-data
// folder or `relative` leads out of the data folder ("..").
std::u16string GetUserDataFolder(std::u16string_view relative = {});

// Full path of the library's own file: the one set by SetOwnModulePath, else
// the file that holds this code.
std::u16string GetOwnModulePath();

// Sets the library's own file path (the library entry point may; tests of
// the library's internals name where the library would be). Call before
// the first use of GetOwnModulePath.
void SetOwnModulePath(std::u16string_view path);

// The folder of the library's own file.
std::u16string GetOwnFolder();

// The file of a module that must sit next to the library, from its Windows
// name ("VekExpData.dll" -> <own folder>/VekExpData.so).
std::u16string GetSiblingModulePath(std::u16string_view windows_module_name);

}  // namespace tolvid
