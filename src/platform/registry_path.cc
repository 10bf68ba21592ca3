/*
 * Cuts a key path at its backslashes and joins the non-empty pieces again with single ones; a path
 * of separators alone becomes empty.
 */
#include "platform/registry_path.h"

namespace platform::internal {

std::u16string NormalizeKey(std::u16string_view key) {
  std::u16string out;
  size_t pos = 0;
  while (pos <= key.size()) {
    size_t end = key.find(u'\\', pos);
    if (end == std::u16string_view::npos) end = key.size();
    if (end > pos) {
      if (!out.empty()) out.push_back(u'\\');
      out.append(key.substr(pos, end - pos));
    }
    pos = end + 1;
  }
  return out;
}

}  // namespace platform::internal
