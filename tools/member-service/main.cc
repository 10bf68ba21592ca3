// member-service: the local member service. Prints "listening on
// 127.0.0.1:<port>" as the first line of stdout once it serves (then, with
// --log-requests, one line per request), and stops cleanly on SIGTERM or
// SIGINT. Run it with --help for its options.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "catalogue_generator.h"
#include "deploy_settings.h"
#include "member_service.h"
#include "member_state.h"
#include "request_printer.h"
#include "service_options.h"

int main(int argc, char** argv) {
  member_service::ServiceOptions options;
  std::string error;
  switch (member_service::ParseServiceOptions(std::vector<std::string>(argv + 1, argv + argc),
                                              &options, &error)) {
    case member_service::ServiceCommand::kHelp:
      std::fputs(member_service::ServiceHelp().c_str(), stdout);
      return 0;
    case member_service::ServiceCommand::kVersion:
      std::printf("%s\n", member_service::ServiceVersionLine().c_str());
      return 0;
    case member_service::ServiceCommand::kRefuse:
      std::fprintf(stderr, "member-service: %s\n%s", error.c_str(),
                   member_service::ServiceUsage().c_str());
      return 2;
    case member_service::ServiceCommand::kServe:
      break;
  }
  if (options.users.empty()) {
    // A demo user, so that the demo works without a user table.
    options.users.push_back({"100000001", "Q=demo-q-100000001; T=demo-t-100000001",
                             "demo-q-100000001", "demo-t-100000001"});
  }

  member_service::CDeploySettings settings;
  if (!options.deploy_config.empty()) {
    if (!settings.Load(options.deploy_config, &error)) {
      std::fprintf(stderr, "member-service: %s\n", error.c_str());
      return 1;
    }
    if (settings.Products().empty()) {
      std::fprintf(stderr,
                   "member-service: %s has no [keys.<product key>] section, so no request "
                   "could be checked\n",
                   options.deploy_config.c_str());
      return 1;
    }
  } else {
    settings.GenerateKeys();
  }

  member_service::CCatalogue catalogue;
  if (!options.catalogue_dir.empty()) {
    if (!catalogue.LoadFolder(options.catalogue_dir, &error)) {
      std::fprintf(stderr, "member-service: %s\n", error.c_str());
      return 1;
    }
  } else {
    const member_service::CCatalogueGenerator generator(options.size);
    for (const std::string& product : settings.Products()) {
      catalogue.Add(product, generator.Generate(product));
    }
  }
  if (!options.write_catalogue_dir.empty() &&
      !catalogue.WriteFolder(options.write_catalogue_dir, &error)) {
    std::fprintf(stderr, "member-service: %s\n", error.c_str());
    return 1;
  }

  // SIGTERM and SIGINT are taken by sigwait below: block them before any
  // thread starts so that every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // A reader that goes away (a closed pipe on standard output) must not end
  // the service: its writes fail instead, and the printer stops writing.
  signal(SIGPIPE, SIG_IGN);
  member_service::CRequestPrinter printer(STDOUT_FILENO, options.log_requests);
  options.service.request_printer = &printer;

  member_service::CMemberState state(&catalogue, options.users);
  member_service::CMemberService service(&settings, &catalogue, &state, options.service);
  const int port = service.Bind(options.port, &error);
  if (port < 0) {
    std::fprintf(stderr, "member-service: %s\n", error.c_str());
    return 1;
  }
  if (!options.write_deploy_config.empty() &&
      !settings.Write(options.write_deploy_config, port, &error)) {
    std::fprintf(stderr, "member-service: %s\n", error.c_str());
    return 1;
  }
  if (!service.Start()) {
    std::fprintf(stderr, "member-service: the server did not start\n");
    return 1;
  }
  // The first line of standard output; request lines follow it.
  printer.Begin("listening on 127.0.0.1:" + std::to_string(port));

  if (options.stop_on_stdin_eof) {
    // The parent holds the other end of standard input; when it closes it or
    // dies, the service stops as on SIGTERM.
    std::thread([] {
      char buffer[256];
      while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
      }
      kill(getpid(), SIGTERM);
    }).detach();
  }

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  service.Stop();
  return 0;
}
