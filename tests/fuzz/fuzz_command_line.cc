// Fuzzes the command-line splitter with arbitrary UTF-16 text, and checks
// that quoting is its exact inverse: the arguments of any line, quoted and
// joined again, split back into the same arguments, and any text quoted as
// one argument arrives as that one argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::vector<std::u16string> args = platform::SplitCommandLine(text);

  std::u16string line = u"prog";
  for (size_t i = 1; i < args.size(); ++i)
    line += u" " + platform::QuoteCommandLineArgument(args[i]);
  std::vector<std::u16string> again = platform::SplitCommandLine(line);
  if (again.empty() || again[0] != u"prog" || again.size() != (args.empty() ? 1 : args.size())) {
    __builtin_trap();
  }
  for (size_t i = 1; i < args.size(); ++i) {
    if (again[i] != args[i]) __builtin_trap();
  }

  again = platform::SplitCommandLine(u"prog " + platform::QuoteCommandLineArgument(text));
  if (again.size() != 2 || again[1] != text) __builtin_trap();
  return 0;
}
