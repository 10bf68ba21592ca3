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

// Why the install folder is the one it is, in the order the rules are tried.
enum class InstallFolderSource {
  kHostProgram,    // the host program's file name is "Vektolv" (any letter case)
  kAppPathsValue,  // the HKLM App Paths "Path" value of the main program
  kLibraryFolder,  // the folder of the library's own file (GetOwnFolder)
  kNone,           // none of them: the install folder is empty
};

// The install folder and the rule that gave it.
struct InstallFolderChoice {
  std::u16string folder;  // without a trailing '/'; empty for kNone
  InstallFolderSource source = InstallFolderSource::kNone;
};

// The install folder as found on the first call and kept for the process:
// the host program's folder when its file name is "Vektolv", else the App
// Paths value when set, else the library's own folder when it is absolute.
// When none applies, one line saying so goes to the error log and to
// standard error (once per process), and every sibling-module load fails.
const InstallFolderChoice& GetInstallFolderChoice();

// A short English name of the rule ("host program", "App Paths value",
// "library folder", "none") for diagnostics.
const char* InstallFolderSourceName(InstallFolderSource source);

// The install folder of GetInstallFolderChoice, with `relative` appended
// when not empty; empty when there is no install folder.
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
// the first use of GetOwnModulePath and of the install folder.
void SetOwnModulePath(std::u16string_view path);

// The folder of the library's own file.
std::u16string GetOwnFolder();

// The file of a module that must sit next to the library, from its Windows
// name ("VekExpData.dll" -> <own folder>/VekExpData.so).
std::u16string GetSiblingModulePath(std::u16string_view windows_module_name);

}  // namespace tolvid
