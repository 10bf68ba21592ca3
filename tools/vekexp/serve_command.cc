/*
 * Turns the current process into the member service. Options and the environment settle the port
 * and the settings path, a look at that path decides whether the service reads or writes it, and
 * the signal mask is reset before execv replaces the program. Messages and preparations have to
 * come before execv, as control comes back only when it fails.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "program_paths.h"

namespace vekexp {

int RunServeCommand(int argc, char** argv, int first) {
  CommandLine line("serve",
                   "usage: vekexp serve [--port N] [--deploy-config FILE]\n"
                   "\n"
                   "Runs the local member service in the foreground (until SIGINT or SIGTERM)\n"
                   "with the demo's generated catalogue, for hosts under development.\n"
                   "\n"
                   "  --port N              the port (default 8080, where a fresh install's\n"
                   "                        deployment settings point)\n"
                   "  --deploy-config FILE  the deployment settings: read when the file\n"
                   "                        exists, else written for the port (default\n"
                   "                        $VEK_DEPLOY_CONFIG, else\n"
                   "                        Config/tolvid_deploy.ini of the install folder)\n");
  line.Option("--port");
  line.Option("--deploy-config");
  bool parsed = line.Parse(argc, argv, first);
  long port = 8080;
  parsed = parsed && line.Number("--port", 0, 65535, &port);
  if (const std::optional<int> code = line.Preamble(parsed)) return *code;
  const Console console = Console::ForStdout(false);

  std::string settings = line.Value("--deploy-config").value_or("");
  if (settings.empty()) {
    const char* env = std::getenv("VEK_DEPLOY_CONFIG");
    // An empty variable counts as unset. For a program in /opt/v/bin the fallback is
    // /opt/v/Config/tolvid_deploy.ini.
    settings = env != nullptr && *env != '\0'
                   ? std::string(env)
                   : FolderOf(ProgramFolder()) + "/Config/tolvid_deploy.ini";
  }
  const bool exists = access(settings.c_str(), R_OK) == 0;
  if (!exists) {
    // The service writes the file for its port; its folder must be there.
    std::error_code ec;
    std::filesystem::create_directories(FolderOf(settings), ec);
  }
  const std::string program = MemberServicePath();
  // The first item becomes the service's argv[0].
  std::vector<std::string> args = {program,
                                   "--port",
                                   std::to_string(port),
                                   "--generate",
                                   exists ? "--deploy-config" : "--write-deploy-config",
                                   settings};
  std::fprintf(stderr, "vekexp serve: %s the settings %s\n", exists ? "reading" : "writing",
               settings.c_str());
  // execv wants mutable pointers and a closing null. They point into the strings of args, so args
  // must not change or go away before the call.
  std::vector<char*> raw;
  for (std::string& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);
  // The service takes its stop signals itself: give it the default mask.
  sigset_t none;
  // The mask of blocked signals survives execv, so one inherited by this process would otherwise
  // pass on to the service.
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Success does not return, so what follows is the failure path.
  execv(program.c_str(), raw.data());
  console.Error("cannot run " + program + ": " + std::strerror(errno),
                "build it with cmake --build --preset default --target member-service");
  return 1;
}

}  // namespace vekexp
