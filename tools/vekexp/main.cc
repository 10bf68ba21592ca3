// vekexp: the command-line host of the member-centre library. It loads
// libvekexplogin.so as a process of the suite does, runs the demo against a
// local member service, owns client windows, inspects what a product
// publishes and checks an installation.
#include <cstdio>
#include <cstring>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "message_loop.h"

namespace {

constexpr char kUsage[] =
    "usage: vekexp COMMAND [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  demo      sign a demo member in against a local member service and show\n"
    "            the member's whole life (start here)\n"
    "  client    own a client window of a product and print its notifications,\n"
    "            or send one request\n"
    "  inspect   print a product's shared properties and published catalogue\n"
    "  serve     run the member service in the foreground with the demo catalogue\n"
    "  doctor    check the install folder, folders, settings, modules and service\n"
    "\n"
    "every command takes --help and --version.\n";

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread of the library inherits
  // the mask and the loops take SIGINT and SIGTERM through a descriptor.
  vekexp::MessageLoop::BlockStopSignals();
  if (argc < 2) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::printf("%s", kUsage);
    return 0;
  }
  if (command == "--version") {
    std::printf("%s\n", vekexp::VersionText().c_str());
    return 0;
  }
  if (command == "demo") return vekexp::RunDemoCommand(argc, argv, 2);
  if (command == "client") return vekexp::RunClientCommand(argc, argv, 2);
  if (command == "inspect") return vekexp::RunInspectCommand(argc, argv, 2);
  if (command == "serve") return vekexp::RunServeCommand(argc, argv, 2);
  if (command == "doctor") return vekexp::RunDoctorCommand(argc, argv, 2);
  std::fprintf(stderr, "vekexp: unknown command \"%s\"\n%s", command.c_str(), kUsage);
  return 2;
}
