/*
 * Keeps typed values in one file per hive, as a header followed by one record for each value. A
 * read loads the whole file into a HiveImage, looks up one value and drops the image. A write or
 * delete goes through UpdateHive, which parses, changes and serializes the image inside one locked
 * file update. No image outlives its call, so the file is the only state that calls share. Keys
 * and names match without regard to ASCII case, while the file keeps their first spelling.
 */
#include "platform/registry.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <utility>

#include "platform/file_update.h"
#include "platform/folders.h"
#include "platform/hive_format.h"
#include "platform/registry_path.h"
#include "platform/text.h"

namespace platform {
namespace {

namespace fmt = hive_format;

// Only one payload is meaningful: dword for kDword, text for the two string types. The other keeps
// its default and is not written out.
struct Value {
  std::u16string key;   // as first written
  std::u16string name;  // as first written
  RegType type = RegType::kSz;
  std::u16string text;
  uint32_t dword = 0;
};

// Folded key path and folded value name: the identity of a value.
using ValueId = std::pair<std::u16string, std::u16string>;

using internal::NormalizeKey;

// Turns control bytes, DEL and the escape character into the escape character plus two hex digits,
// so a tab (0x09) ends in "09". Bytes from 0x80 up pass through, which leaves UTF-8 sequences
// readable. Unescape refuses raw bytes below 0x20, so the two must change together.
void Escape(std::string_view field, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : field) {
    // Where char is signed, a UTF-8 byte would compare as negative and be escaped as a control
    // byte without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == fmt::kEscape) {
      out->push_back(fmt::kEscape);
      out->push_back(kHex[u >> 4]);
      out->push_back(kHex[u & 0xF]);
    } else {
      out->push_back(c);
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes Escape, leaving *out untouched on failure. Bytes are gathered first and converted once,
// because one UTF-8 character may be spread over several escapes.
bool Unescape(std::string_view field, std::u16string* out) {
  std::string bytes;
  bytes.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != fmt::kEscape) {
      bytes.push_back(c);
      continue;
    }
    // Both hex digits must exist: with the escape at index 0, a field of size 2 is refused and one
    // of size 3 is accepted.
    if (i + 2 >= field.size()) return false;
    const int high = HexDigit(field[i + 1]);
    const int low = HexDigit(field[i + 2]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  *out = Utf8ToUtf16(bytes);
  return true;
}

// Accepts decimal digits only, without a sign. Ten digits reach at most 9999999999, which fits in
// 64 bits, so the range check after the loop is exact: 4294967295 passes and 4294967296 fails.
bool ParseDword(std::string_view text, uint32_t* out) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// The values of one hive file.
class HiveImage {
 public:
  // Parses hive bytes; false when they are malformed.
  bool Parse(std::string_view bytes) {
    values_.clear();
    // Empty input is a hive without values; anything else must begin with the header record.
    if (bytes.empty()) return true;
    size_t pos = 0;
    bool header = true;
    while (pos < bytes.size()) {
      const size_t end = bytes.find(fmt::kRecordEnd, pos);
      if (end == std::string_view::npos) return false;  // cut short
      const std::string_view line = bytes.substr(pos, end - pos);
      pos = end + 1;
      if (header) {
        if (line != fmt::kHeader) return false;
        header = false;
        continue;
      }
      std::string_view fields[4];
      size_t start = 0;
      for (int i = 0; i < 4; ++i) {
        const size_t tab = line.find(fmt::kFieldSeparator, start);
        // The first three fields need a separator after them and the fourth must have none, so a
        // record has exactly four fields.
        if ((i < 3) != (tab != std::string_view::npos)) return false;
        fields[i] = line.substr(start, (i < 3 ? tab : line.size()) - start);
        start = tab + 1;
      }
      Value value;
      if (!Unescape(fields[0], &value.key) || !Unescape(fields[1], &value.name)) return false;
      // The id below is folded from the key as stored, while Id() normalizes first. A key not in
      // normal form could therefore never be found, so it counts as malformed.
      if (value.key != NormalizeKey(value.key)) return false;
      if (fields[2] == fmt::kTypeDword) {
        value.type = RegType::kDword;
        if (!ParseDword(fields[3], &value.dword)) return false;
      } else {
        if (fields[2] == fmt::kTypeSz) {
          value.type = RegType::kSz;
        } else if (fields[2] == fmt::kTypeExpandSz) {
          value.type = RegType::kExpandSz;
        } else {
          return false;
        }
        if (!Unescape(fields[3], &value.text)) return false;
      }
      ValueId id{AsciiLower(value.key), AsciiLower(value.name)};
      // Two records whose key and name differ only in ASCII case are duplicates and make the whole
      // hive malformed.
      if (!values_.emplace(std::move(id), std::move(value)).second) return false;
    }
    return !header;
  }

  // Records follow the map's order, folded key and then folded name, so equal contents give equal
  // bytes whatever the order of writes.
  std::string Serialize() const {
    std::string out(fmt::kHeader);
    out.push_back(fmt::kRecordEnd);
    for (const auto& [id, value] : values_) {
      Escape(Utf16ToUtf8(value.key), &out);
      out.push_back(fmt::kFieldSeparator);
      Escape(Utf16ToUtf8(value.name), &out);
      out.push_back(fmt::kFieldSeparator);
      if (value.type == RegType::kDword) {
        out += fmt::kTypeDword;
        out.push_back(fmt::kFieldSeparator);
        out += std::to_string(value.dword);
      } else {
        out += value.type == RegType::kSz ? fmt::kTypeSz : fmt::kTypeExpandSz;
        out.push_back(fmt::kFieldSeparator);
        Escape(Utf16ToUtf8(value.text), &out);
      }
      out.push_back(fmt::kRecordEnd);
    }
    return out;
  }

  // The pointer refers into this image and must not be used after the image is gone or the value
  // is erased.
  const Value* Find(std::u16string_view key, std::u16string_view name) const {
    const auto it = values_.find(Id(key, name));
    return it == values_.end() ? nullptr : &it->second;
  }

  // Stores a value; a key already in the hive keeps its first spelling.
  void Set(std::u16string_view key, std::u16string_view name, Value value) {
    ValueId id = Id(key, name);
    value.key = NormalizeKey(key);
    // An empty name sorts before all others, so this lands on the key's first value if it has one.
    // With "App" stored, setting a value under "APP" records it under "App" too.
    const auto same_key = values_.lower_bound(ValueId{id.first, u""});
    if (same_key != values_.end() && same_key->first.first == id.first) {
      value.key = same_key->second.key;
    }
    value.name = std::u16string(name);
    const auto existing = values_.find(id);
    // Overwriting replaces type and data but not the spelling of the name.
    if (existing != values_.end()) value.name = existing->second.name;
    values_[std::move(id)] = std::move(value);
  }

  bool Erase(std::u16string_view key, std::u16string_view name) {
    return values_.erase(Id(key, name)) != 0;
  }

 private:
  static ValueId Id(std::u16string_view key, std::u16string_view name) {
    return ValueId{AsciiLower(NormalizeKey(key)), AsciiLower(name)};
  }

  std::map<ValueId, Value> values_;
};

// The first variable holding an absolute path wins; an unset, empty or relative one is passed
// over. The result is empty when none qualifies, and callers treat that as failure.
std::string RegistryFolder() {
  const char* dir = std::getenv("VEK_REGISTRY_DIR");
  if (dir != nullptr && dir[0] == '/') return dir;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/vektolv/registry";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/vektolv/registry";
  return {};
}

std::string HivePath(Hive hive) {
  const std::string folder = RegistryFolder();
  if (folder.empty()) return {};
  return folder + "/" +
         std::string(hive == Hive::kCurrentUser ? fmt::kCurrentUserFile : fmt::kLocalMachineFile);
}

// Loads the hive for reading; false when the file is missing, unreadable or
// malformed.
bool LoadHive(Hive hive, HiveImage* image) {
  const std::string path = HivePath(hive);
  if (path.empty()) return false;
  std::string bytes;
  if (internal::ReadFileBounded(path, fmt::kMaxHiveBytes, &bytes) != internal::ReadStatus::kOk) {
    return false;
  }
  return image->Parse(bytes);
}

// Applies `change` to the hive under its lock. A malformed or unreadable hive
// is never rewritten, so a write cannot destroy values already stored.
template <class Change>
bool UpdateHive(Hive hive, Change change) {
  const std::string path = HivePath(hive);
  if (path.empty()) return false;
  const std::string folder = RegistryFolder();
  const std::u16string wide_folder = Utf8ToUtf16(folder);
  if (!DirectoryExists(wide_folder)) {
    CreateDirectories(PathFolder(wide_folder));
    // The last folder is made here rather than by CreateDirectories so that it is private to the
    // user. EEXIST is fine, since another process may have created it after the check above.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return internal::UpdateFileLocked(path, fmt::kMaxHiveBytes, 0600, [&](std::string* bytes) {
    HiveImage image;
    if (!image.Parse(*bytes)) return false;
    if (!change(&image)) return false;
    std::string out = image.Serialize();
    // Reads use the same limit, so a larger hive is refused before it replaces one that can still
    // be loaded.
    if (out.size() > fmt::kMaxHiveBytes) return false;
    *bytes = std::move(out);
    return true;
  });
}

}  // namespace

std::u16string RegistryHiveFile(Hive hive) { return Utf8ToUtf16(HivePath(hive)); }

bool RegReadString(Hive hive, std::u16string_view key, std::u16string_view value_name,
                   std::u16string* out, size_t max_bytes) {
  if (out == nullptr || max_bytes < sizeof(char16_t)) return false;
  HiveImage image;
  if (!LoadHive(hive, &image)) return false;
  const Value* value = image.Find(key, value_name);
  if (value == nullptr || value->type == RegType::kDword) return false;
  // The limit counts bytes and includes a terminating NUL: 10 bytes are 5 units, leaving 4 for
  // text. Longer text is cut and the call still succeeds.
  const size_t units = max_bytes / sizeof(char16_t) - 1;
  *out = value->text.substr(0, units);
  return true;
}

bool RegReadDword(Hive hive, std::u16string_view key, std::u16string_view value_name,
                  uint32_t* out) {
  if (out == nullptr) return false;
  HiveImage image;
  if (!LoadHive(hive, &image)) return false;
  const Value* value = image.Find(key, value_name);
  // Types are not converted: a string of digits is not readable as a number.
  if (value == nullptr || value->type != RegType::kDword) return false;
  *out = value->dword;
  return true;
}

bool RegWriteString(Hive hive, std::u16string_view key, std::u16string_view value_name,
                    std::u16string_view data, RegType type) {
  if (type != RegType::kSz && type != RegType::kExpandSz) return false;
  // A string value ends at its first NUL, as a C string would.
  const size_t nul = data.find(u'\0');
  if (nul != std::u16string_view::npos) data = data.substr(0, nul);
  return UpdateHive(hive, [&](HiveImage* image) {
    Value value;
    value.type = type;
    value.text = std::u16string(data);
    image->Set(key, value_name, std::move(value));
    return true;
  });
}

// Replaces a value of either kind: a string stored under this name becomes a number and its text
// is dropped.
bool RegWriteDword(Hive hive, std::u16string_view key, std::u16string_view value_name,
                   uint32_t data) {
  return UpdateHive(hive, [&](HiveImage* image) {
    Value value;
    value.type = RegType::kDword;
    value.dword = data;
    image->Set(key, value_name, std::move(value));
    return true;
  });
}

bool RegDeleteValue(Hive hive, std::u16string_view key, std::u16string_view value_name) {
  // Without this check, UpdateHive would create the registry folder just to delete from a hive
  // that does not exist.
  if (!FileExists(RegistryHiveFile(hive))) return false;
  bool erased = false;
  const bool written = UpdateHive(hive, [&](HiveImage* image) {
    erased = image->Erase(key, value_name);
    return true;
  });
  // The change reports success even when nothing matched, so erased is what tells a removed value
  // from an absent one.
  return written && erased;
}

}  // namespace platform
