// Helpers of the support-service tests: running a test program to its end,
// reading small files, laying out an install folder and probing it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "test_env.h"

extern char** environ;

namespace supporttest {

inline std::string TestProgram(const std::string& name) {
  return std::string(VEK_TESTPROGS_DIR) + "/" + name;
}

// Runs `argv` (argv[0] is the program path) and waits for it; its exit code,
// or -1 when it could not start or did not exit normally. Its standard error
// goes to the file `stderr_path` when given.
inline int RunProgram(const std::vector<std::string>& argv, const std::string& stderr_path = "") {
  std::vector<char*> raw;
  for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stderr_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Copies a file, keeping its mode bits.
inline void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Makes `folder` an install folder holding the stage's base, utility and
// common modules.
inline void CopySuiteModules(const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (const char* module : {"Vekbase.so", "Vekutil.so", "VekCommon.so"}) {
    CopyFile(vektest::StageDir() + "/" + module, folder + "/" + module);
  }
}

// Names `install_folder` in the HKLM App Paths value and runs child_probe
// with `query` in a fresh process; its answer.
inline std::string ProbeWithInstallFolder(const std::string& install_folder,
                                          const std::vector<std::string>& query) {
  EXPECT_TRUE(platform::RegWriteString(platform::Hive::kLocalMachine, tolvid::kAppPathsKey,
                                       tolvid::kAppPathsValue,
                                       platform::AnsiToWide(install_folder)));
  const std::string out = vektest::TempRoot() + "/probe.out";
  std::filesystem::remove(out);
  std::vector<std::string> argv = {TestProgram("support_services_child_probe"), out};
  argv.insert(argv.end(), query.begin(), query.end());
  EXPECT_EQ(RunProgram(argv), 0);
  return ReadText(out);
}

}  // namespace supporttest
