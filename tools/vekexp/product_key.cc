/*
 * Reads the --product option into a UTF-16 key and reports a missing or unfit one on the console.
 */
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "platform/text.h"

namespace vekexp {

bool ReadProductKey(const CommandLine& line, const Console& console, std::u16string* out) {
  const std::optional<std::string> key = line.Value("--product");
  if (!key) {
    console.Error("no product key given", "name it with --product KEY (for example tolv)");
    return false;
  }
  *out = platform::Utf8ToUtf16(*key);
  // The size counts UTF-16 units, so a character outside the basic plane counts as two.
  if (out->size() < 2 || out->size() > 7 || out->find(u'\0') != std::u16string::npos) {
    console.Error(
        "the product key \"" + *key + "\" must be 2 to 7 characters (the suite's own is tolv)", "");
    return false;
  }
  return true;
}

}  // namespace vekexp
