/*
 * Turns the arguments of the demo command into DemoOptions and runs a DemoRun with them, whose
 * result becomes the exit code. Parsing, the number checks and Preamble come first, so a refused
 * command line or a help request ends before the run is built.
 */
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "demo_run.h"

namespace vekexp {

int RunDemoCommand(int argc, char** argv, int first) {
  CommandLine line("demo",
                   "usage: vekexp demo [--home DIR] [--json] [--port N] [--library FILE]\n"
                   "\n"
                   "Starts the local member service with a generated catalogue, signs the demo\n"
                   "member of \"tolv\" in and shows each step: the sign-in, the member's level\n"
                   "and experience, the published tasks and privileges with their daily\n"
                   "states, an award, a privilege, a profile item, the sign-out.\n"
                   "\n"
                   "  --home DIR      keep the run's folders in DIR (default: a temporary\n"
                   "                  folder, removed at the end)\n"
                   "  --json          one JSON object per event\n"
                   "  --port N        the member service's port (default 0: a free one)\n"
                   "  --library FILE  the library to load (default: ../libvekexplogin.so\n"
                   "                  from vekexp's folder)\n"
                   "  --timeout-ms N  the longest wait for one answer (default 20000)\n"
                   "\n"
                   "Exit code 0 only when every step succeeded.\n");
  line.Flag("--json");
  line.Option("--home");
  line.Option("--port");
  line.Option("--library");
  line.Option("--timeout-ms");
  bool parsed = line.Parse(argc, argv, first);
  DemoOptions options;
  // Number leaves its target alone when the option is absent, so these starting values are the
  // defaults.
  long port = 0, timeout = options.timeout_ms;
  // A number out of range counts as a parse failure: --port 70000 makes parsed false, and Preamble
  // then reports the error. The upper limits also keep the later casts to int lossless.
  parsed = parsed && line.Number("--port", 0, 65535, &port) &&
           line.Number("--timeout-ms", 100, 600000, &timeout);
  if (const std::optional<int> code = line.Preamble(parsed)) return *code;
  options.home = line.Value("--home").value_or("");
  options.library = line.Value("--library").value_or("");
  options.port = static_cast<int>(port);
  options.timeout_ms = static_cast<int>(timeout);
  const Console console = Console::ForStdout(line.Has("--json"));
  DemoRun run(options, console);
  return run.Run();
}

}  // namespace vekexp
