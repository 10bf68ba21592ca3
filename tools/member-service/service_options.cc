/*
 * Turns the command line into a ServiceOptions value and a command, and builds the usage, help and
 * version texts. The table kOptions drives both halves: ParseServiceOptions looks each name up
 * there and runs the row's apply function, and ServiceHelp lists the same rows. The apply
 * functions share a ParseState, which names the current option for messages and remembers what was
 * given, so rules that span several options can be checked after the loop. The first failure sets
 * the error text and ends the parse; options applied before it stay set.
 */
#include "service_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "user_table.h"

#ifndef VEK_PROJECT_VERSION
#error "VEK_PROJECT_VERSION must be defined"
#endif

namespace member_service {
namespace {

// Lives for one ParseServiceOptions call, which fills it by position, so a field added or moved
// here must be matched in that initialiser.
struct ParseState {
  ServiceOptions* options;
  std::string* error;
  std::string name;            // the option being applied
  // Kept as a name and not as a flag, so that the message about a clash with --catalogue can say
  // which option caused it.
  std::string size_option;     // the first option that sizes a generated catalogue
  bool generate = false;       // --generate was given
  std::set<std::string> seen;  // value options given so far
};

// Applies the value of the option `state.name`; false with `state.error` set.
using Apply = bool (*)(const std::string& value, ParseState& state);

// One row of the option table. A null `value` makes the parser refuse "--name=x" and leave the
// next argument alone; `repeatable` matters only to rows that take a value.
struct OptionSpec {
  const char* name;
  const char* value;  // placeholder of the value; null for a flag
  bool repeatable;    // a value option that may be given more than once
  Apply apply;
  const char* help;  // wrapped to the width of the help text when printed
};

std::string Quoted(const std::string& text) {
  // Arguments are shown as given, but a control byte could rewrite the
  // terminal line; those are shown as "\xNN".
  std::string out = "\"";
  // The unsigned type matters: bytes from 0x80 up stay above 0x20 and pass through, so UTF-8 text
  // remains readable. A signed char would make them negative and escape them. A newline is shown
  // as \x0a. The cut at 200 counts bytes of the input, not of the escaped result.
  for (unsigned char c : text.substr(0, 200)) {
    if (c < 0x20 || c == 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > 200) out += "...";
  return out + "\"";
}

// Returns false so that a check can set the message and leave in one statement.
bool Fail(ParseState& state, const std::string& message) {
  *state.error = message;
  return false;
}

// Parses a decimal number in low..high; `out` is written only on success. Signs and spaces are
// refused because only digits pass.
bool Count(const std::string& value, int low, int high, int* out, ParseState& state) {
  // Ten digits at most, so the value fits a long long before the range check.
  const bool digits = !value.empty() && value.size() <= 10 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  // std::stoll throws on text it cannot read, so it runs only after the digit test. Bad text
  // becomes -1, which fails the range check as long as `low` is not negative; the callers here
  // pass 0 or 1. "70000" for --port parses well but exceeds 65535, and both cases end in the same
  // message.
  const long long number = digits ? std::stoll(value) : -1;
  if (number < low || number > high) {
    return Fail(state, state.name + " wants a number " + std::to_string(low) + ".." +
                           std::to_string(high) + ", not " + Quoted(value));
  }
  *out = static_cast<int>(number);
  return true;
}

// Count for the options that size a generated catalogue. It also records the option's name, which
// Contradictions needs; a new size option must go through here to be refused together with
// --catalogue.
bool SizeCount(const std::string& value, int high, int* out, ParseState& state) {
  if (state.size_option.empty()) state.size_option = state.name;
  return Count(value, 0, high, out, state);
}

// Why `path` cannot be read as a file: empty when it can.
std::string InputFileProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? "does not exist"
                           : std::string("cannot be read: ") + std::strerror(errno);
  }
  // Opening a directory read-only succeeds, so the open below would not catch this case.
  if (S_ISDIR(st.st_mode)) return "names a directory, not a file";
  // O_NONBLOCK: opening a pipe without a writer must not wait for one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // A real open lets the system decide on access, instead of working it out from the mode bits.
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  ::close(fd);
  return std::string();
}

// Stores the path only after the check, so a refused value leaves `out` as it was.
bool InputFile(const std::string& value, std::string* out, ParseState& state) {
  const std::string problem = InputFileProblem(value);
  if (!problem.empty()) return Fail(state, state.name + " " + Quoted(value) + " " + problem);
  *out = value;
  return true;
}

// Why `path` cannot be written as a file (replacing it when it exists):
// empty when it can.
std::string OutputFileProblem(const std::string& path) {
  // A failing stat is no problem here, since the file may not exist yet; only an existing
  // directory is refused.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return "names a directory, not a file";
  }
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare name such as "deploy.json" has an empty parent path, which stat would reject; "."
  // stands for the current directory. "out/deploy.json" gives "out".
  if (folder.empty()) folder = ".";
  if (::stat(folder.c_str(), &st) != 0) {
    return errno == ENOENT ? "is in a directory that does not exist (" + folder + ")"
                           : "cannot be written: " + std::string(std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) return "is in " + folder + ", which is not a directory";
  // Creating an entry in a directory takes both write and search permission on it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "cannot be written: " + std::string(std::strerror(errno));
  }
  return std::string();
}

// The rows appear in the help in this order. The lambdas capture nothing, which is what lets them
// convert to the plain Apply pointer; whatever they need must come through ParseState.
const OptionSpec kOptions[] = {
    {"--port", "N", false,
     [](const std::string& v, ParseState& s) { return Count(v, 0, 65535, &s.options->port, s); },
     "port on 127.0.0.1 to listen on; 0 (the default) picks a free one"},
    {"--deploy-config", "FILE", false,
     [](const std::string& v, ParseState& s) { return InputFile(v, &s.options->deploy_config, s); },
     "read the signing keys from this deployment-settings file"},
    {"--write-deploy-config", "FILE", false,
     [](const std::string& v, ParseState& s) {
       // Checked while parsing, so a bad path is reported as a wrong argument; only the path is
       // stored here.
       const std::string problem = OutputFileProblem(v);
       if (!problem.empty()) return Fail(s, s.name + " " + Quoted(v) + " " + problem);
       s.options->write_deploy_config = v;
       return true;
     },
     "write the deployment settings (mode 0600) once the port is bound, every host pointing at it; "
     "without --deploy-config the keys are generated"},
    {"--catalogue", "DIR", false,
     [](const std::string& v, ParseState& s) {
       // The error_code overloads report trouble through `ec` where the plain ones would throw out
       // of the parser.
       std::error_code ec;
       if (!std::filesystem::exists(v, ec)) {
         return Fail(s, s.name + " " + Quoted(v) + " does not exist");
       }
       if (!std::filesystem::is_directory(v, ec)) {
         return Fail(s, s.name + " " + Quoted(v) + " names a file, not a directory");
       }
       // A folder can exist and still not be listable; opening an iterator on it finds that out.
       std::filesystem::directory_iterator probe(v, ec);
       if (ec) return Fail(s, s.name + " " + Quoted(v) + " cannot be read: " + ec.message());
       s.options->catalogue_dir = v;
       return true;
     },
     "serve the catalogue of DIR: one folder per product key holding tasks.json, "
     "privileges.json, messages.json, levels.json and percent.json (JSON arrays; a "
     "missing file is an empty list)"},
    {"--generate", nullptr, false,
     [](const std::string&, ParseState& s) {
       // Generating is the default, so this only lets Contradictions notice --generate next to
       // --catalogue.
       s.generate = true;
       return true;
     },
     "serve a generated catalogue for every product key (the default)"},
    {"--tasks", "N", false,
     [](const std::string& v, ParseState& s) {
       return SizeCount(v, 100000, &s.options->size.tasks, s);
     },
     "tasks of a generated catalogue, 0..100000 (200)"},
    {"--privileges", "N", false,
     [](const std::string& v, ParseState& s) {
       return SizeCount(v, 100000, &s.options->size.privileges, s);
     },
     "privileges of a generated catalogue, 0..100000 (200)"},
    {"--messages", "N", false,
     [](const std::string& v, ParseState& s) {
       return SizeCount(v, 100000, &s.options->size.messages, s);
     },
     "messages of a generated catalogue, 0..100000 (300)"},
    {"--levels", "N", false,
     [](const std::string& v, ParseState& s) {
       return SizeCount(v, 10000, &s.options->size.levels, s);
     },
     "levels of a generated catalogue, 0..10000 (60)"},
    {"--write-catalogue", "DIR", false,
     [](const std::string& v, ParseState& s) {
       std::error_code ec;
       // Unlike --catalogue, a path that does not exist yet is accepted.
       if (std::filesystem::exists(v, ec) && !std::filesystem::is_directory(v, ec)) {
         return Fail(s, s.name + " " + Quoted(v) + " names a file, not a directory");
       }
       s.options->write_catalogue_dir = v;
       return true;
     },
     "write the served catalogue in the --catalogue layout (DIR is created)"},
    {"--users", "FILE", true,
     [](const std::string& v, ParseState& s) {
       // InputFile runs first for its uniform messages about missing or unreadable files.
       std::string file;
       if (!InputFile(v, &file, s)) return false;
       // The reader's message lands in s.error and then gets the option name in front, so the user
       // sees which argument it belongs to.
       if (!ReadUserTable(file, &s.options->users, s.error)) {
         *s.error = s.name + ": " + *s.error;
         return false;
       }
       return true;
     },
     "add the users of FILE: one zid:cookie:q:t line each, \"#\" starts a comment"},
    {"--user", "ZID:COOKIE:Q:T", true,
     [](const std::string& v, ParseState& s) {
       UserAccount user;
       if (!ParseUserArg(v, &user)) {
         return Fail(s, s.name + " wants zid:cookie:q:t with no empty part, not " + Quoted(v));
       }
       // Appended, as the option is repeatable: each --user adds one account after those already
       // in the list.
       s.options->users.push_back(user);
       return true;
     },
     "add a user: account id, Cookie header text, Q and T cookie values (without any user the demo "
     "user 100000001 is served)"},
    {"--threads", "N", false,
     [](const std::string& v, ParseState& s) {
       return Count(v, 1, 4096, &s.options->service.threads, s);
     },
     "worker threads, 1..4096 (16 per core, 32..512)"},
    {"--io-timeout-ms", "N", false,
     [](const std::string& v, ParseState& s) {
       return Count(v, 1, 600000, &s.options->service.io_timeout_ms, s);
     },
     "longest wait for a read or write on a connection, 1..600000 (5000)"},
    {"--max-body-bytes", "N", false,
     [](const std::string& v, ParseState& s) {
       // Count writes an int while the option is a size_t, hence the detour. The limit 1 << 30 is
       // 1073741824, which fits an int.
       int bytes = 0;
       if (!Count(v, 1, 1 << 30, &bytes, s)) return false;
       s.options->service.max_body_bytes = static_cast<size_t>(bytes);
       return true;
     },
     "larger request bodies are answered 413, 1..1073741824 (1048576)"},
    {"--demand-cookie-params", nullptr, false,
     [](const std::string&, ParseState& s) {
       s.options->service.demand_cookie_params = true;
       return true;
     },
     "answer 1101 to member calls that do not carry qc and tc"},
    {"--log-requests", nullptr, false,
     [](const std::string&, ParseState& s) {
       s.options->log_requests = true;
       return true;
     },
     "print one line per request on standard output (method, path, user, result, time taken); "
     "keys, cookies and signatures are never printed"},
    {"--stop-on-stdin-eof", nullptr, false,
     [](const std::string&, ParseState& s) {
       s.options->stop_on_stdin_eof = true;
       return true;
     },
     "stop when standard input reaches its end (the parent closed it or died)"},
    {"--help", nullptr, false, nullptr, "print this help and exit (also -h)"},
    {"--version", nullptr, false, nullptr, "print the version and exit"},
};

// Matches whole names only, so an abbreviation such as "--cat" is unknown. Null when there is no
// such option.
const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& spec : kOptions) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

// Rules between options, run once after all arguments are applied, so their order on the command
// line makes no difference. "--tasks 5 --catalogue d" and the reverse are both refused, with
// --tasks named in the message.
bool Contradictions(ParseState& state) {
  const ServiceOptions& o = *state.options;
  if (!o.catalogue_dir.empty() && state.generate) {
    return Fail(state,
                "--catalogue and --generate contradict each other: serve a folder or a "
                "generated catalogue");
  }
  if (!o.catalogue_dir.empty() && !state.size_option.empty()) {
    return Fail(state, state.size_option +
                           " sizes a generated catalogue and cannot be used with --catalogue");
  }
  if (o.deploy_config.empty() && o.write_deploy_config.empty()) {
    return Fail(state, "one of --deploy-config or --write-deploy-config is required");
  }
  return true;
}

}  // namespace

ServiceCommand ParseServiceOptions(const std::vector<std::string>& args, ServiceOptions* options,
                                   std::string* error) {
  // Help is looked for before anything is checked, so "--port x --help" shows the help and not an
  // error about the port. It needs the exact text: "--help=x" goes on to the loop and is refused
  // as taking no value.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return ServiceCommand::kHelp;
  }
  // A second pass, so that help wins over --version whichever comes first.
  for (const std::string& arg : args) {
    if (arg == "--version") return ServiceCommand::kVersion;
  }
  ParseState state{options, error, {}, {}, false, {}};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Refuses plain words, single-dash forms and a bare "--"; there are no positional arguments.
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      *error = "unexpected argument " + Quoted(arg) + " (every argument is an option)";
      return ServiceCommand::kRefuse;
    }
    // "--name=value" is accepted as well as "--name value".
    const size_t equals = arg.find('=');
    // Without "=" `equals` is npos and substr takes the whole argument. Only the first "="
    // separates, so a cookie text containing "=" survives in "--user=1:a=b:c:d".
    state.name = arg.substr(0, equals);
    const OptionSpec* spec = FindOption(state.name);
    if (spec == nullptr) {
      *error = "unknown option " + Quoted(state.name);
      return ServiceCommand::kRefuse;
    }
    std::string value;
    if (spec->value == nullptr) {
      if (equals != std::string::npos) {
        *error = state.name + " takes no value";
        return ServiceCommand::kRefuse;
      }
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
      // Advancing i consumes the value, so the loop does not read it as an option. A next argument
      // starting with "--" is not taken: "--catalogue --generate" reports a missing value, and a
      // value that really starts so needs the "=" form. "--port -5" does pass here and is refused
      // by Count.
      value = args[++i];
    } else {
      *error = "missing value for " + state.name;
      return ServiceCommand::kRefuse;
    }
    // Catches "--port=" as well as an empty string given as the next argument.
    if (spec->value != nullptr && value.empty()) {
      *error = "missing value for " + state.name;
      return ServiceCommand::kRefuse;
    }
    // insert reports false when the name is already in the set. Flags are exempt, since giving one
    // twice changes nothing.
    if (spec->value != nullptr && !spec->repeatable && !state.seen.insert(state.name).second) {
      *error = state.name + " is given more than once";
      return ServiceCommand::kRefuse;
    }
    if (spec->apply == nullptr) {
      return spec->name == std::string("--help") ? ServiceCommand::kHelp : ServiceCommand::kVersion;
    }
    // The apply function has already set the message through state.error.
    if (!spec->apply(value, state)) return ServiceCommand::kRefuse;
  }
  return Contradictions(state) ? ServiceCommand::kServe : ServiceCommand::kRefuse;
}

// Written by hand, unlike the option list of ServiceHelp, so an option added to kOptions must be
// added here too.
std::string ServiceUsage() {
  return "usage: member-service [--port N] [--deploy-config FILE]\n"
         "         [--write-deploy-config FILE] [--catalogue DIR | --generate]\n"
         "         [--tasks N] [--privileges N] [--messages N] [--levels N]\n"
         "         [--write-catalogue DIR] [--users FILE] [--user ZID:COOKIE:Q:T]...\n"
         "         [--threads N] [--io-timeout-ms N] [--max-body-bytes N]\n"
         "         [--demand-cookie-params] [--log-requests] [--stop-on-stdin-eof]\n"
         "       member-service --help | --version\n"
         "One of --deploy-config and --write-deploy-config is required.\n"
         "Run \"member-service --help\" for what each option does.\n";
}

std::string ServiceHelp() {
  // The erase below cuts from the last "Run " sentence to the end. That sentence must stay last in
  // ServiceUsage and keep its opening words: if rfind found nothing, erase would throw
  // std::out_of_range.
  std::string text = ServiceUsage();
  // The pointer to --help is not needed inside the help itself.
  text.erase(text.rfind("Run \""));
  text +=
      "\n"
      "The local member service: every member-service method, the score service, the\n"
      "passport hub and the static member catalogue on one loopback port, each request\n"
      "checked (signature, appkey, Cookie header, parameters) with the keys of a\n"
      "deployment-settings file, plus a control API under /__control/ for tests.\n"
      "Prints \"listening on 127.0.0.1:<port>\" as its first line once it serves and\n"
      "stops cleanly on SIGTERM or SIGINT.\n"
      "\n"
      "Options (a value may also be given as --option=value):\n";
  // Column where the descriptions start, which leaves them 80 - 30 = 50 characters per line.
  constexpr size_t kColumn = 30;
  for (const OptionSpec& spec : kOptions) {
    std::string left = std::string("  ") + spec.name;
    if (spec.value != nullptr) left += std::string(" ") + spec.value;
    // At least two spaces must separate the name from its description. "  --write-deploy-config
    // FILE" has 28 characters and just fits; anything longer puts the description on the next
    // line.
    if (left.size() + 2 > kColumn) {
      text += left + "\n" + std::string(kColumn, ' ');
    } else {
      text += left + std::string(kColumn - left.size(), ' ');
    }
    // Word-wrapped so that every line fits 80 columns.
    size_t width = 0;
    const std::string help = spec.help;
    for (size_t start = 0; start < help.size();) {
      size_t end = help.find(' ', start);
      if (end == std::string::npos) end = help.size();
      const size_t word = end - start;
      // The extra 1 is the space before the word. At width 44 a word of 5 gives 50 and stays, a
      // word of 6 wraps. The test for width > 0 lets a word longer than the column stand on its
      // own line without an empty line before it.
      if (width > 0 && width + 1 + word > 80 - kColumn) {
        text += "\n" + std::string(kColumn, ' ');
        width = 0;
      } else if (width > 0) {
        text += ' ';
        ++width;
      }
      text.append(help, start, word);
      width += word;
      // Steps over the space; after the last word this passes help.size() and ends the loop.
      start = end + 1;
    }
    text += '\n';
  }
  text +=
      "\n"
      "Exit status: 0 after a clean stop, --help or --version; 1 when the service\n"
      "cannot start (a port in use, an unreadable settings file or catalogue);\n"
      "2 for a wrong argument.\n";
  return text;
}

// The macro is supplied by the build and must expand to something that can be appended to a
// std::string, such as a string literal.
std::string ServiceVersionLine() { return std::string("member-service ") + VEK_PROJECT_VERSION; }

}  // namespace member_service
