/*
 * Starts test programs with posix_spawn and supplies the paths, library name, machine id and data
 * folder for POSIX systems. SetDataHome changes this process's environment, and RunProgram hands
 * that environment to the child, so the folder must be set before the program starts. Paths pass
 * through unchanged.
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "test_programs.h"

extern char** environ;

namespace supporttest {

int RunProgram(const std::vector<std::string>& argv, const std::string& stderr_path) {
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
  // A program ended by a signal has no exit code and also gives -1.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string SystemPath(const std::string& path) { return path; }

std::string RootedPath(const std::string& rooted) { return rooted; }

std::string LibraryFileName() { return "libvekexplogin.so"; }

std::string SystemMachineId() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string text = ReadText(file);
    // The trailing newline is not part of the id; a file with nothing else in it counts as empty,
    // and the next one is tried.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
    if (!text.empty()) return text;
  }
  return "";
}

void SetDataHome(const std::string& data_home) { setenv("XDG_DATA_HOME", data_home.c_str(), 1); }

}  // namespace supporttest
