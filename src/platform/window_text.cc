/*
 * Copies caller text within a limit, examining at most max + 1 units; failure leaves out
 * untouched.
 */
#include "platform/window_text.h"

namespace platform::wnd {

bool ReadText(const char16_t* text, size_t max, std::u16string* out) {
  size_t length = 0;
  while (length <= max && text[length] != u'\0') ++length;
  if (length > max) return false;
  out->assign(text, length);
  return true;
}

}  // namespace platform::wnd
