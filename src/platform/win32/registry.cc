// The registry on Windows: the system's own HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE. HKLM is read and written in its 32-bit view also by a
// 64-bit process, where the 32-bit suite keeps its keys (App Paths among
// them); HKCU\Software is one view for both. There is no hive file.
#include "platform/registry.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/registry_path.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::Wide;

using internal::NormalizeKey;

HKEY Root(Hive hive) { return hive == Hive::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// Both Key::Open and Key::Create add this to the access mask, so a value written under HKLM is
// found again by the reads and the delete. For HKCU the 0 leaves the mask as asked.
REGSAM View(Hive hive) { return hive == Hive::kLocalMachine ? KEY_WOW64_32KEY : 0; }

// An open registry key, closed when the owner goes.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // A NUL would end the path early at c_str() and lead to a different key, so it is refused. One
  // Key serves one Open or Create: both store into key_ without closing what it held.
  bool Open(Hive hive, std::u16string_view path, REGSAM access) {
    if (win32::HasNul(path)) return false;
    return RegOpenKeyExW(Root(hive), Wide(NormalizeKey(path)).c_str(), 0, access | View(hive),
                         &key_) == ERROR_SUCCESS;
  }
  // Opens the key if it exists, else makes it together with missing parents. The handle carries
  // only the right to set values, so it cannot be queried.
  bool Create(Hive hive, std::u16string_view path) {
    if (win32::HasNul(path)) return false;
    return RegCreateKeyExW(Root(hive), Wide(NormalizeKey(path)).c_str(), 0, nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | View(hive), nullptr, &key_,
                           nullptr) == ERROR_SUCCESS;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::u16string RegistryHiveFile(Hive) { return {}; }

bool RegReadString(Hive hive, std::u16string_view key, std::u16string_view value_name,
                   std::u16string* out, size_t max_bytes) {
  // max_bytes counts a terminator too; below 2 bytes the limit further down would wrap below zero.
  if (out == nullptr || max_bytes < sizeof(char16_t) || win32::HasNul(value_name)) return false;
  Key opened;
  if (!opened.Open(hive, key, KEY_QUERY_VALUE)) return false;
  const std::wstring name = Wide(value_name);
  // The value may change between the size query and the read: try again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(opened.get(), name.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      return false;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // The extra unit keeps data() usable for an empty value and covers an odd size: 7 bytes give 3
    // + 1 units, room for 8.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = size;
    const LONG rc = RegQueryValueExW(opened.get(), name.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(data.data()), &got);
    // The value outgrew the buffer since the size query, so the next round asks for the size
    // again.
    if (rc == ERROR_MORE_DATA) continue;
    // The type is checked again because the value may have been replaced between the two calls.
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // Stored data need not end with a NUL; the text ends at the first one.
    size_t units = got / sizeof(wchar_t);
    for (size_t i = 0; i < units; ++i) {
      if (data[i] == L'\0') {
        units = i;
        break;
      }
    }
    // Longer text is cut and still counts as success: max_bytes of 10 allows 5 - 1 = 4 units.
    units = std::min(units, max_bytes / sizeof(char16_t) - 1);
    *out = win32::FromWide(data.data(), units);
    return true;
  }
  return false;
}

bool RegReadDword(Hive hive, std::u16string_view key, std::u16string_view value_name,
                  uint32_t* out) {
  if (out == nullptr || win32::HasNul(value_name)) return false;
  Key opened;
  if (!opened.Open(hive, key, KEY_QUERY_VALUE)) return false;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  // A longer value fails the call itself, since only 4 bytes are offered; a shorter one is caught
  // by the size check.
  if (RegQueryValueExW(opened.get(), Wide(value_name).c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value)) {
    return false;
  }
  *out = value;
  return true;
}

bool RegWriteString(Hive hive, std::u16string_view key, std::u16string_view value_name,
                    std::u16string_view data, RegType type) {
  if ((type != RegType::kSz && type != RegType::kExpandSz) || win32::HasNul(value_name)) {
    return false;
  }
  const size_t nul = data.find(u'\0');
  if (nul != std::u16string_view::npos) data = data.substr(0, nul);
  // Keeps the byte count below within a DWORD: at most 2^30 units with the NUL, or 2^31 bytes.
  if (data.size() >= (1u << 30)) return false;
  Key opened;
  // Comes after the argument checks, so refused input leaves no new key behind.
  if (!opened.Create(hive, key)) return false;
  const std::wstring text = Wide(data);
  // The type goes to the system as its number, so RegType must keep the values of REG_SZ and
  // REG_EXPAND_SZ. The length includes the NUL: "ab" is stored as 6 bytes.
  return RegSetValueExW(opened.get(), Wide(value_name).c_str(), 0, static_cast<DWORD>(type),
                        reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool RegWriteDword(Hive hive, std::u16string_view key, std::u16string_view value_name,
                   uint32_t data) {
  if (win32::HasNul(value_name)) return false;
  Key opened;
  if (!opened.Create(hive, key)) return false;
  const DWORD value = data;
  return RegSetValueExW(opened.get(), Wide(value_name).c_str(), 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&value), sizeof(value)) == ERROR_SUCCESS;
}

bool RegDeleteValue(Hive hive, std::u16string_view key, std::u16string_view value_name) {
  if (win32::HasNul(value_name)) return false;
  Key opened;
  // Open, not Create: deleting from a missing key returns false and does not make the key. A
  // missing value returns false too.
  if (!opened.Open(hive, key, KEY_SET_VALUE)) return false;
  return RegDeleteValueW(opened.get(), Wide(value_name).c_str()) == ERROR_SUCCESS;
}

}  // namespace platform
