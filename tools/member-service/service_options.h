// The command line of the member service: its options, the help and usage
// texts built from the same table, and the checks that refuse a wrong,
// contradictory or wrong-kind argument before anything starts.
#pragma once

#include <string>
#include <vector>

#include "catalogue_generator.h"
#include "member_service.h"
#include "member_state.h"

namespace member_service {

// Everything the command line chose.
struct ServiceOptions {
  int port = 0;                     // 0: a free port
  std::string deploy_config;        // settings file to read the keys from
  std::string write_deploy_config;  // settings file to write with the bound port
  std::string catalogue_dir;        // catalogue folder to serve
  std::string write_catalogue_dir;  // folder to write the served catalogue to
  CatalogueSize size;               // of a generated catalogue
  std::vector<UserAccount> users;   // from --users and --user, in order
  ServiceConfig service;
  bool stop_on_stdin_eof = false;
  bool log_requests = false;  // one line per request on standard output
};

// What the command line asks the program to do.
enum class ServiceCommand {
  kServe,    // run the service with the parsed options
  kHelp,     // print ServiceHelp() and exit 0
  kVersion,  // print ServiceVersionLine() and exit 0
  kRefuse,   // print the error, then ServiceUsage(), and exit 2
};

// Parses the arguments that follow the program name into `options`. On
// kRefuse, `error` is one line naming what is wrong (the option and, where it
// applies, the value); `options` is then partly filled. "--help" (or "-h")
// anywhere wins over every other argument, then "--version". Files named by
// options are checked here: each input must exist, be readable and be of the
// right kind (a file or a directory); the user table is read.
ServiceCommand ParseServiceOptions(const std::vector<std::string>& args, ServiceOptions* options,
                                   std::string* error);

// The synopsis printed after an argument error.
std::string ServiceUsage();

// The synopsis, what the program does, and every option with its meaning.
std::string ServiceHelp();

// "member-service <project version>".
std::string ServiceVersionLine();

}  // namespace member_service
