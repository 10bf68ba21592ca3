#include "login/launch_arguments.h"

#include "support/launch.h"

namespace tolvid {

std::u16string QuoteArgument(std::u16string_view text) {
  if (!text.empty() && text.find_first_of(u" \t\"") == std::u16string_view::npos) {
    return std::u16string(text);
  }
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t c : text) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      // 2n+1 backslashes give n backslashes and a literal quote.
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Backslashes before the closing quote are doubled so it stays a quote.
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

std::u16string WithoutLaunchSwitches(std::u16string_view text) {
  std::u16string out(text);
  const std::u16string_view token(kLowPrivSwitch);
  for (size_t at = out.find(token); at != std::u16string::npos; at = out.find(token)) {
    out.erase(at, token.size());
  }
  return out;
}

std::u16string OutsideArgument(std::u16string_view prefix, std::u16string_view text) {
  std::u16string whole(prefix);
  whole += WithoutLaunchSwitches(text);
  return QuoteArgument(whole);
}

}  // namespace tolvid
