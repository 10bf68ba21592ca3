// Private profile files on Windows: the system's profile functions, with the
// argument checks of the shared contract in front of the writer. The system
// reads and writes files in the ANSI code page, or UTF-16LE when the file
// starts with that byte-order mark.
#include "platform/profile.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::HasNul;
using win32::Wide;

// The largest value read; the profile functions read no longer lines.
constexpr size_t kMaxValueUnits = 1u << 16;

bool Contains(std::u16string_view s, std::u16string_view chars) {
  return s.find_first_of(chars) != std::u16string_view::npos;
}

}  // namespace

std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view def, size_t size,
                                       std::u16string_view file) {
  if (size == 0) return {};
  const std::u16string fallback(def.substr(0, std::min(def.size(), size - 1)));
  if (file.empty() || HasNul(section) || HasNul(key) || HasNul(file)) return fallback;
  const size_t capacity = std::min(size, kMaxValueUnits);
  std::vector<wchar_t> buffer(capacity, L'\0');
  const std::wstring wide_def = Wide(def.substr(0, HasNul(def) ? def.find(u'\0') : def.size()));
  const DWORD n =
      GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), wide_def.c_str(),
                               buffer.data(), static_cast<DWORD>(capacity), Wide(file).c_str());
  return win32::FromWide(buffer.data(), std::min<size_t>(n, capacity - 1));
}

int GetPrivateProfileInt(std::u16string_view section, std::u16string_view key, int def,
                         std::u16string_view file) {
  if (file.empty() || HasNul(section) || HasNul(key) || HasNul(file)) return def;
  return static_cast<int>(
      GetPrivateProfileIntW(Wide(section).c_str(), Wide(key).c_str(), def, Wide(file).c_str()));
}

bool WritePrivateProfileString(std::u16string_view section, std::u16string_view key,
                               std::u16string_view value, std::u16string_view file) {
  static constexpr char16_t kBreaks[] = {u'\r', u'\n', u'\0'};
  const std::u16string_view breaks(kBreaks, 3);
  if (file.empty() || HasNul(file) || Contains(section, breaks) || Contains(key, breaks) ||
      Contains(value, breaks) || Contains(section, u"]") || Contains(key, u"=")) {
    return false;
  }
  // The key as the file will hold it: blanks around it do not count.
  const size_t first = key.find_first_not_of(u" \t");
  if (first == std::u16string_view::npos || key[first] == u'[' || key[first] == u';') return false;
  return WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(value).c_str(),
                                    Wide(file).c_str()) != 0;
}

}  // namespace platform
