/*
 * Parses a subcommand's arguments against the options declared for it and answers help, version
 * and errors in one place. Parse fills the values, Number checks one of them, and both leave their
 * message in error_ for Preamble to print. Callers therefore run Preamble last and go on only when
 * it returns nothing.
 */
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vekexp {

#ifndef VEKEXP_VERSION
#error "VEKEXP_VERSION must be defined"
#endif

std::string VersionText() { return std::string("vekexp ") + VEKEXP_VERSION; }

bool CommandLine::Parse(int argc, char** argv, int first) {
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    // Parsing continues after this, so a later bad argument still fails.
    if (arg == "--help" || arg == "-h") {
      values_["--help"] = "";
      continue;
    }
    if (arg == "--version") {
      values_["--version"] = "";
      continue;
    }
    std::optional<std::string> inline_value;
    // Splits at the first "=", so "--product=a=b" gives the value "a=b".
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    const auto kind = kinds_.find(arg);
    if (kind == kinds_.end()) {
      error_ = arg.rfind("-", 0) == 0 ? "unknown option " + arg : "unexpected argument " + arg;
      return false;
    }
    // The mapped bool tells whether the option takes a value; a flag may be repeated, a valued
    // option may not.
    if (!kind->second) {
      if (inline_value) {
        error_ = arg + " takes no value";
        return false;
      }
      values_[arg] = "";
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= argc) {
        error_ = "missing value for " + arg;
        return false;
      }
      // Taken as it stands, even with a leading dash, so negative numbers work.
      inline_value = argv[++i];
    }
    if (values_.count(arg) != 0) {
      error_ = arg + " given twice";
      return false;
    }
    values_[arg] = *inline_value;
    if (arg == rest_after_) {
      for (++i; i < argc; ++i) rest_.push_back(argv[i]);
    }
  }
  return true;
}

std::optional<std::string> CommandLine::Value(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

// An absent option succeeds and leaves *out at the caller's default.
bool CommandLine::Number(const std::string& name, long low, long high, long* out) {
  const std::optional<std::string> text = Value(name);
  if (!text) return true;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text->c_str(), &end, 10);
  // Eleven characters is the length of "-2147483648"; longer text is refused even if it is only
  // leading zeros.
  if (text->empty() || *end != '\0' || errno != 0 || text->size() > 11) {
    error_ = "bad value for " + name + ": " + *text;
    return false;
  }
  if (value < low || value > high) {
    error_ = "bad value for " + name + ": " + *text + " (from " + std::to_string(low) + " to " +
             std::to_string(high) + ")";
    return false;
  }
  *out = value;
  return true;
}

// Errors come before help, and help before version.
std::optional<int> CommandLine::Preamble(bool parsed) const {
  if (!parsed) {
    std::fprintf(stderr, "vekexp %s: %s\n%s", command_.c_str(), error_.c_str(), usage_.c_str());
    return 2;
  }
  if (help()) {
    std::printf("%s", usage_.c_str());
    return 0;
  }
  if (version()) {
    std::printf("%s\n", VersionText().c_str());
    return 0;
  }
  return std::nullopt;
}

}  // namespace vekexp
