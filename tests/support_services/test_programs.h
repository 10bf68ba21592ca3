// Helpers of the support-service tests: running a test program to its end,
// reading small files, laying out an install folder and probing it, and the
// few names and paths that differ between systems.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "test_env.h"

namespace supporttest {

// Defined per system (test_programs_posix.cc, test_programs_win32.cc):

// Runs `argv` (argv[0] is the program path) and waits for it; its exit code,
// or -1 when it could not start or did not exit normally. Its standard error
// goes to the file `stderr_path` when given.
int RunProgram(const std::vector<std::string>& argv, const std::string& stderr_path = "");
// `path` with this system's folder separators.
std::string SystemPath(const std::string& path);
// An absolute path of this system for `rooted`, a path such as "/opt/suite".
std::string RootedPath(const std::string& rooted);
// The file name of the library as the suite installs it.
std::string LibraryFileName();
// The machine id the system keeps, or "" when it has none.
std::string SystemMachineId();
// Points the user's application-data folder of this process and its
// children at `data_home`.
void SetDataHome(const std::string& data_home);

// This system's file name for a Windows module or program name.
inline std::string SystemName(const char16_t* windows_name) {
  return platform::WideToAnsi(platform::ModuleFileName(windows_name));
}

// The test program `name` (no suffix) of the test programs' folder.
inline std::string TestProgram(const std::string& name) {
  return std::string(VEK_TESTPROGS_DIR) + "/" +
         platform::WideToAnsi(platform::ModuleFileName(platform::AnsiToWide(name + ".exe")));
}

// The test module `name` (no suffix) of the test programs' folder.
inline std::string TestModule(const std::string& name) {
  return std::string(VEK_TESTPROGS_DIR) + "/" +
         platform::WideToAnsi(platform::ModuleFileName(platform::AnsiToWide(name + ".dll")));
}

// The user's application-data folder the library uses.
inline std::string DataHome() { return platform::WideToAnsi(platform::RoamingAppDataFolder()); }

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Makes `folder` an install folder holding the stage's base, utility and
// common modules.
inline void CopySuiteModules(const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (const char16_t* module : {u"Vekbase.dll", u"Vekutil.dll", u"VekCommon.dll"}) {
    CopyFile(vektest::StageDir() + "/" + SystemName(module), folder + "/" + SystemName(module));
  }
}

// Names `install_folder` in the HKLM App Paths value, or removes the value
// when null.
inline void SetAppPath(const char* install_folder) {
  if (install_folder == nullptr) {
    platform::RegDeleteValue(platform::Hive::kLocalMachine, tolvid::kAppPathsKey,
                             tolvid::kAppPathsValue);
    return;
  }
  EXPECT_TRUE(platform::RegWriteString(platform::Hive::kLocalMachine, tolvid::kAppPathsKey,
                                       tolvid::kAppPathsValue,
                                       platform::AnsiToWide(install_folder)));
}

// Names `install_folder` in the HKLM App Paths value and runs child_probe
// with `query` in a fresh process; its answer.
inline std::string ProbeWithInstallFolder(const std::string& install_folder,
                                          const std::vector<std::string>& query) {
  SetAppPath(install_folder.c_str());
  const std::string out = vektest::TempRoot() + "/probe.out";
  std::filesystem::remove(out);
  std::vector<std::string> argv = {TestProgram("support_services_child_probe"), out};
  argv.insert(argv.end(), query.begin(), query.end());
  EXPECT_EQ(RunProgram(argv), 0);
  return ReadText(out);
}

}  // namespace supporttest
