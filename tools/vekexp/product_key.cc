#include "commands.h"
#include "platform/text.h"

namespace vekexp {

bool CheckProductKey(const std::string& key, std::u16string* out, std::string* error) {
  *out = platform::Utf8ToUtf16(key);
  if (out->size() < 2 || out->size() > 7 || out->find(u'\0') != std::u16string::npos) {
    *error = "the product key \"" + key + "\" must be 2 to 7 characters (the suite's own is tolv)";
    return false;
  }
  return true;
}

}  // namespace vekexp
