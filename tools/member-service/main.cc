// member-service: the local member service. Prints "listening on
// 127.0.0.1:<port>" on stdout once it serves, and stops cleanly on SIGTERM or
// SIGINT.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "catalogue_generator.h"
#include "deploy_settings.h"
#include "json_util.h"
#include "member_service.h"
#include "member_state.h"
#include "user_table.h"

namespace {

using member_service::UserAccount;

constexpr char kUsage[] =
    "usage: member-service [--port N] [--deploy-config FILE] [--write-deploy-config FILE]\n"
    "                      [--catalogue DIR | --generate] [--tasks N] [--privileges N]\n"
    "                      [--messages N] [--levels N] [--write-catalogue DIR]\n"
    "                      [--users FILE] [--user zid:cookie:q:t]... [--threads N]\n"
    "                      [--io-timeout-ms N] [--max-body-bytes N]\n"
    "                      [--demand-cookie-params] [--stop-on-stdin-eof]\n";

struct Options {
  int port = 0;
  std::string deploy_config;
  std::string write_deploy_config;
  std::string catalogue_dir;
  std::string write_catalogue_dir;
  member_service::CatalogueSize size;
  std::vector<UserAccount> users;
  member_service::ServiceConfig service;
  bool stop_on_stdin_eof = false;
};

bool ParseCount(const char* text, int low, int high, int* out) {
  const std::string s(text);
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int value = member_service::Atoi(s);
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    const auto value = [&]() -> const char* { return argv[++i]; };
    if (arg == "--generate") continue;
    if (arg == "--demand-cookie-params") {
      o->service.demand_cookie_params = true;
      continue;
    }
    if (arg == "--stop-on-stdin-eof") {
      o->stop_on_stdin_eof = true;
      continue;
    }
    if (!has_value) {
      *error = "missing value for " + arg;
      return false;
    }
    bool ok = true;
    if (arg == "--port") {
      ok = ParseCount(value(), 0, 65535, &o->port);
    } else if (arg == "--deploy-config") {
      o->deploy_config = value();
    } else if (arg == "--write-deploy-config") {
      o->write_deploy_config = value();
    } else if (arg == "--catalogue") {
      o->catalogue_dir = value();
    } else if (arg == "--write-catalogue") {
      o->write_catalogue_dir = value();
    } else if (arg == "--tasks") {
      ok = ParseCount(value(), 0, 100000, &o->size.tasks);
    } else if (arg == "--privileges") {
      ok = ParseCount(value(), 0, 100000, &o->size.privileges);
    } else if (arg == "--messages") {
      ok = ParseCount(value(), 0, 100000, &o->size.messages);
    } else if (arg == "--levels") {
      ok = ParseCount(value(), 0, 10000, &o->size.levels);
    } else if (arg == "--threads") {
      ok = ParseCount(value(), 1, 4096, &o->service.threads);
    } else if (arg == "--io-timeout-ms") {
      ok = ParseCount(value(), 1, 600000, &o->service.io_timeout_ms);
    } else if (arg == "--max-body-bytes") {
      int bytes = 0;
      ok = ParseCount(value(), 1, 1 << 30, &bytes);
      o->service.max_body_bytes = static_cast<size_t>(bytes);
    } else if (arg == "--users") {
      ok = member_service::ReadUserTable(value(), &o->users, error);
      if (!ok) return false;
    } else if (arg == "--user") {
      UserAccount user;
      ok = member_service::ParseUserArg(value(), &user);
      if (ok) o->users.push_back(user);
    } else {
      *error = "unknown option " + arg;
      return false;
    }
    if (!ok) {
      *error = "bad value for " + arg;
      return false;
    }
  }
  if (o->deploy_config.empty() && o->write_deploy_config.empty()) {
    *error = "one of --deploy-config or --write-deploy-config is required";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "member-service: %s\n%s", error.c_str(), kUsage);
    return 2;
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
  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);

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
