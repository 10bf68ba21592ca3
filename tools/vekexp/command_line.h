// The options of one command: "--name" flags and "--name VALUE" options
// (also "--name=VALUE"), declared before parsing; --help and --version are
// known to every command. Anything undeclared is refused with a message that
// names it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vekexp {

class CommandLine {
 public:
  // command: the command's name; usage: its usage text (printed by --help).
  CommandLine(std::string command, std::string usage)
      : command_(std::move(command)), usage_(std::move(usage)) {}

  // Declares a flag (no value) or an option (one value).
  void Flag(const std::string& name) { kinds_[name] = false; }
  void Option(const std::string& name) { kinds_[name] = true; }
  // Lets the command take the words after its options (--send CODE ARGS...).
  void TakeRest(const std::string& after) { rest_after_ = after; }

  // Parses argv[first..argc); false with error() set on a refusal.
  bool Parse(int argc, char** argv, int first);

  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  std::optional<std::string> Value(const std::string& name) const;
  // The value as a number in [low, high]; false (with error()) when present
  // and not such a number; `out` untouched when absent.
  bool Number(const std::string& name, long low, long high, long* out);
  const std::vector<std::string>& rest() const { return rest_; }

  bool help() const { return Has("--help"); }
  bool version() const { return Has("--version"); }
  const std::string& error() const { return error_; }
  const std::string& usage() const { return usage_; }
  const std::string& command() const { return command_; }

  // Handles --help, --version and a parse error for the command: prints what
  // fits and returns the exit code, or nullopt when the command should run.
  std::optional<int> Preamble(bool parsed) const;

 private:
  std::string command_;
  std::string usage_;
  std::map<std::string, bool> kinds_;  // name -> takes a value
  std::map<std::string, std::string> values_;
  std::string rest_after_;
  std::vector<std::string> rest_;
  std::string error_;
};

// "vekexp <version>": the project version.
std::string VersionText();

}  // namespace vekexp
