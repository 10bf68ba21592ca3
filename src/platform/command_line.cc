// Command-line splitting and quoting by the Windows rules: pure text code
// shared by every backend.
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace platform {
namespace {

// Blanks separate arguments; any white space ends an unquoted program name.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsWhiteSpace(char16_t c) { return IsSpace(c) || (c >= u'\n' && c <= u'\r'); }

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  size_t i = 0;
  const size_t n = line.size();
  if (n == 0) return args;

  // The program name: a leading quote groups up to the next quote, otherwise
  // the name runs to the first white space, which it takes along (so a line
  // that starts with a blank has an empty name); quotes inside an unquoted
  // name and backslashes anywhere in it are plain characters.
  std::u16string program;
  if (line[0] == u'"') {
    i = 1;
    while (i < n && line[i] != u'"') program.push_back(line[i++]);
    if (i < n) ++i;  // the closing quote
  } else {
    while (i < n && !IsWhiteSpace(line[i])) program.push_back(line[i++]);
    if (i < n) ++i;
  }
  args.push_back(std::move(program));
  while (i < n && IsSpace(line[i])) ++i;

  // The arguments. A quote preceded by 2n backslashes gives n backslashes and
  // toggles quoting; by 2n+1, n backslashes and a literal quote; backslashes
  // before anything else are literal. Inside a quoted part, "" gives one
  // literal quote and ends the quoted part.
  std::u16string arg;
  bool in_arg = false;
  bool quoted = false;
  while (i < n) {
    const char16_t c = line[i];
    if (IsSpace(c) && !quoted) {
      if (in_arg) {
        args.push_back(std::move(arg));
        arg.clear();
        in_arg = false;
      }
      ++i;
      continue;
    }
    in_arg = true;
    if (c == u'\\') {
      size_t slashes = 0;
      while (i < n && line[i] == u'\\') {
        ++slashes;
        ++i;
      }
      if (i < n && line[i] == u'"') {
        arg.append(slashes / 2, u'\\');
        if (slashes % 2 == 1) {
          arg.push_back(u'"');
          ++i;
        }
        // An even count leaves the quote to the quote rule below.
      } else {
        arg.append(slashes, u'\\');
      }
      continue;
    }
    if (c == u'"') {
      if (quoted && i + 1 < n && line[i + 1] == u'"') {
        arg.push_back(u'"');
        i += 2;
      } else {
        ++i;
      }
      quoted = !quoted;
      continue;
    }
    arg.push_back(c);
    ++i;
  }
  if (in_arg) args.push_back(std::move(arg));
  return args;
}

std::u16string QuoteCommandLineArgument(std::u16string_view arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string_view::npos) {
    return std::u16string(arg);
  }
  // Inside quotes: each backslash run is doubled before a quote (which is
  // then escaped) and before the closing quote, and left alone elsewhere.
  std::u16string out(1, u'"');
  size_t slashes = 0;
  for (const char16_t c : arg) {
    if (c == u'\\') {
      ++slashes;
      continue;
    }
    if (c == u'"') {
      out.append(2 * slashes + 1, u'\\');
    } else {
      out.append(slashes, u'\\');
    }
    slashes = 0;
    out.push_back(c);
  }
  out.append(2 * slashes, u'\\');
  out.push_back(u'"');
  return out;
}

}  // namespace platform
