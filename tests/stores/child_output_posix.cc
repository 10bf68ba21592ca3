/*
 * Runs a program with its standard output on a pipe and returns what it printed, or "could not
 * start" when the pipe or the spawn fails; the list of segment readers here holds a single
 * program.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "child_output.h"

extern char** environ;

namespace storestest {

std::string RunForOutput(const std::string& program, const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return "could not start";
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed before reading, because read reports the end
  // with 0 only once no writer is left.
  close(out[1]);
  std::string text;
  char buffer[65536];
  for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  if (spawned != 0) return "could not start";
  int status = 0;
  // Reaps the child; its exit status is not reported.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return text;
}

std::vector<std::string> SegmentReaders() { return {VEK_SEGMENT_CHILD}; }

}  // namespace storestest
