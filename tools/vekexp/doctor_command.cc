/*
 * Turns the command line into one Doctor run: parse, check, print, then map the outcome to the
 * exit code.
 */
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "doctor.h"
#include "program_paths.h"

namespace vekexp {

int RunDoctorCommand(int argc, char** argv, int first) {
  CommandLine line("doctor",
                   "usage: vekexp doctor [--json] [--library FILE]\n"
                   "\n"
                   "Checks what the library needs: the install folder it will use and why,\n"
                   "the runtime, data and registry folders, the deployment settings file,\n"
                   "each sibling module (does it load, its version) and whether the member\n"
                   "service of the settings answers. Each problem comes with its fix.\n"
                   "\n"
                   "  --json          one JSON object per check\n"
                   "  --library FILE  the library to check (default: ../libvekexplogin.so\n"
                   "                  from vekexp's folder)\n"
                   "\n"
                   "Exit code 1 when any check fails.\n");
  line.Flag("--json");
  line.Option("--library");
  // A code from Preamble ends the command before any check runs.
  if (const std::optional<int> code = line.Preamble(line.Parse(argc, argv, first))) return *code;
  // Without --library an empty name is passed on, and LibraryPath settles the default.
  Doctor doctor(LibraryPath(line.Value("--library").value_or("")));
  doctor.Run();
  doctor.Print(Console::ForStdout(line.Has("--json")));
  // Failed checks give 1 even though printing them succeeded, so scripts can rely on the exit code
  // alone.
  return doctor.ok() ? 0 : 1;
}

}  // namespace vekexp
