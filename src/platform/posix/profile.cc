#include "platform/profile.h"

#include <cstdint>

#include "platform/file_update.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr size_t kMaxProfileBytes = 16u << 20;

// The text of a profile file is handled in its own code units (UTF-8 bytes
// or UTF-16 units), so an update leaves every other line byte for byte as it
// was, even where it holds ill-formed text.
template <class C>
using View = std::basic_string_view<C>;

std::u16string ToWide(View<char> s) { return Utf8ToUtf16(s); }
std::u16string ToWide(View<char16_t> s) { return std::u16string(s); }

template <class C>
std::basic_string<C> FromWide(std::u16string_view s);
template <>
std::string FromWide<char>(std::u16string_view s) {
  return Utf16ToUtf8(s);
}
template <>
std::u16string FromWide<char16_t>(std::u16string_view s) {
  return std::u16string(s);
}

template <class C>
bool IsBlank(C c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

template <class C>
View<C> Trim(View<C> s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The line that starts at `begin`: sets *end to where its text ends and
// returns where the next line starts. A line ends at CR LF, LF or a lone CR,
// as the Windows reader breaks lines.
template <class C>
size_t NextLine(View<C> text, size_t begin, size_t* end) {
  size_t i = begin;
  while (i < text.size() && text[i] != C('\n') && text[i] != C('\r')) ++i;
  *end = i;
  if (i == text.size()) return i;
  if (text[i] == C('\r') && i + 1 < text.size() && text[i + 1] == C('\n')) return i + 2;
  return i + 1;
}

enum class LineKind { kBlank, kOther, kSection, kKey };

template <class C>
struct ParsedLine {
  LineKind kind = LineKind::kOther;
  View<C> name;   // the section name or the key, trimmed
  View<C> value;  // the value of a key, trimmed
};

// One line without its line break. "[name]" opens a section (text after the
// ']' is ignored), ";" starts a comment, "key=value" is a key; anything else
// (a line without '=') is kept but never matches.
template <class C>
ParsedLine<C> ParseLine(View<C> line) {
  ParsedLine<C> parsed;
  line = Trim(line);
  if (line.empty()) {
    parsed.kind = LineKind::kBlank;
  } else if (line[0] == ';') {
    parsed.kind = LineKind::kOther;
  } else if (line[0] == '[') {
    const size_t close = line.find(C(']'));
    if (close != View<C>::npos) {
      parsed.kind = LineKind::kSection;
      parsed.name = Trim(line.substr(1, close - 1));
    }
  } else {
    const size_t equals = line.find(C('='));
    if (equals != View<C>::npos) {
      parsed.kind = LineKind::kKey;
      parsed.name = Trim(line.substr(0, equals));
      parsed.value = Trim(line.substr(equals + 1));
    }
  }
  return parsed;
}

// Where a key is in a text, or where it would go.
struct Location {
  bool section_found = false;
  bool key_found = false;
  size_t key_line_begin = 0;  // the key's line, without its line break
  size_t key_line_end = 0;
  size_t key_name_begin = 0;  // the key as written in the file
  size_t key_name_end = 0;
  size_t insert_at = 0;  // after the last non-blank line of the section
  std::u16string value;
};

// Finds the first section of that name and the first key of that name in it
// (names compare ignoring ASCII case).
template <class C>
Location Find(View<C> text, std::u16string_view section, std::u16string_view key) {
  Location where;
  bool inside = false;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = begin;
    const size_t next = NextLine(text, begin, &end);
    const View<C> line = text.substr(begin, end - begin);
    const ParsedLine<C> parsed = ParseLine(line);
    if (parsed.kind == LineKind::kSection) {
      if (inside) break;  // only the first section of the name counts
      if (EqualsNoCase(ToWide(parsed.name), section)) {
        inside = true;
        where.section_found = true;
        where.insert_at = next;
      }
    } else if (inside && parsed.kind != LineKind::kBlank) {
      where.insert_at = next;
      if (parsed.kind == LineKind::kKey && EqualsNoCase(ToWide(parsed.name), key)) {
        where.key_found = true;
        where.key_line_begin = begin;
        where.key_line_end = end;
        where.key_name_begin = static_cast<size_t>(parsed.name.data() - text.data());
        where.key_name_end = where.key_name_begin + parsed.name.size();
        where.value = ToWide(parsed.value);
        return where;
      }
    }
    begin = next;
  }
  return where;
}

// The file's own line break: that of its first line (CR LF, LF or a lone
// CR); LF for a file without one.
template <class C>
std::basic_string<C> LineBreakOf(View<C> text) {
  size_t end = 0;
  const size_t next = NextLine(text, 0, &end);
  if (next == end) return {C('\n')};
  return std::basic_string<C>(text.substr(end, next - end));
}

// The break that ends the text before `at`, else the file's own. Text
// inserted at `at` and ending in it cannot join a following LF into a new
// CR LF: a lone CR is never followed by an LF.
template <class C>
std::basic_string<C> BreakBefore(View<C> text, size_t at) {
  if (at > 0 && text[at - 1] == C('\r')) return {C('\r')};
  if (at > 0 && text[at - 1] == C('\n')) {
    if (at > 1 && text[at - 2] == C('\r')) return {C('\r'), C('\n')};
    return {C('\n')};
  }
  return LineBreakOf(text);
}

template <class C>
bool EndsWithLineBreak(View<C> text) {
  return !text.empty() && (text.back() == C('\n') || text.back() == C('\r'));
}

// Sets key=value in the text: the key's line is rewritten in place; a new key
// goes after the last line of its section; a new section is appended.
template <class C>
void SetValue(std::basic_string<C>* text, std::u16string_view section, std::u16string_view key,
              std::u16string_view value) {
  const View<C> view(*text);
  const Location where = Find(view, section, key);
  if (where.key_found) {
    std::basic_string<C> line(
        view.substr(where.key_line_begin, where.key_name_end - where.key_line_begin));
    line.push_back(C('='));
    line += FromWide<C>(value);
    text->replace(where.key_line_begin, where.key_line_end - where.key_line_begin, line);
    return;
  }
  std::basic_string<C> addition;
  size_t at = where.section_found ? where.insert_at : text->size();
  const std::basic_string<C> line_break = BreakBefore(view, at);
  if (at == text->size() && !text->empty() && !EndsWithLineBreak(view)) addition += line_break;
  if (!where.section_found) {
    if (!text->empty()) addition += line_break;  // a blank line between sections
    addition.push_back(C('['));
    addition += FromWide<C>(section);
    addition.push_back(C(']'));
    addition += line_break;
  }
  addition += FromWide<C>(key);
  addition.push_back(C('='));
  addition += FromWide<C>(value);
  addition += line_break;
  text->insert(at, addition);
}

// The file's text, decoded from its byte-order mark.
struct ProfileText {
  enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le } encoding = Encoding::kUtf8;
  std::string utf8;
  std::u16string utf16;
};

ProfileText Decode(const std::string& bytes) {
  ProfileText text;
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB &&
      static_cast<unsigned char>(bytes[2]) == 0xBF) {
    text.encoding = ProfileText::Encoding::kUtf8Bom;
    text.utf8 = bytes.substr(3);
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
             static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text.encoding = ProfileText::Encoding::kUtf16Le;
    const size_t units = (bytes.size() - 2) / 2;  // an odd last byte is dropped
    text.utf16.resize(units);
    for (size_t i = 0; i < units; ++i) {
      text.utf16[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                            (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
    }
  } else {
    text.utf8 = bytes;
  }
  return text;
}

std::string Encode(const ProfileText& text) {
  switch (text.encoding) {
    case ProfileText::Encoding::kUtf8Bom:
      return "\xEF\xBB\xBF" + text.utf8;
    case ProfileText::Encoding::kUtf16Le: {
      std::string bytes = "\xFF\xFE";
      bytes.reserve(2 + 2 * text.utf16.size());
      for (const char16_t c : text.utf16) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
      }
      return bytes;
    }
    case ProfileText::Encoding::kUtf8:
      break;
  }
  return text.utf8;
}

std::u16string_view TrimWide(std::u16string_view s) { return Trim(s); }

bool Contains(std::u16string_view s, std::u16string_view chars) {
  return s.find_first_of(chars) != std::u16string_view::npos;
}

// Looks the key up; false when the file, section or key is missing.
bool Lookup(std::u16string_view section, std::u16string_view key, std::u16string_view file,
            std::u16string* value) {
  if (file.empty()) return false;
  std::string bytes;
  if (internal::ReadFileBounded(NativePath(file), kMaxProfileBytes, &bytes) !=
      internal::ReadStatus::kOk) {
    return false;
  }
  const ProfileText text = Decode(bytes);
  section = TrimWide(section);
  key = TrimWide(key);
  const Location where = text.encoding == ProfileText::Encoding::kUtf16Le
                             ? Find(View<char16_t>(text.utf16), section, key)
                             : Find(View<char>(text.utf8), section, key);
  if (!where.key_found) return false;
  *value = where.value;
  return true;
}

}  // namespace

std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view def, size_t size,
                                       std::u16string_view file) {
  std::u16string value;
  if (Lookup(section, key, file, &value)) {
    // A value quoted with matching quotes loses them.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
  } else {
    value = std::u16string(def);
    while (!value.empty() && value.back() == u' ') value.pop_back();
  }
  if (size == 0) return {};
  if (value.size() > size - 1) value.resize(size - 1);
  return value;
}

int GetPrivateProfileInt(std::u16string_view section, std::u16string_view key, int def,
                         std::u16string_view file) {
  const std::u16string value = GetPrivateProfileString(section, key, u"", 1024, file);
  if (value.empty()) return def;
  size_t i = 0;
  bool negative = false;
  if (value[i] == u'+' || value[i] == u'-') {
    negative = value[i] == u'-';
    ++i;
  }
  // Digits accumulate modulo 2^32, as the Windows reader does.
  uint32_t result = 0;
  for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
    result = result * 10u + static_cast<uint32_t>(value[i] - u'0');
  }
  if (negative) result = 0u - result;
  return static_cast<int>(result);
}

bool WritePrivateProfileString(std::u16string_view section, std::u16string_view key,
                               std::u16string_view value, std::u16string_view file) {
  section = TrimWide(section);
  key = TrimWide(key);
  // Text that would change the structure of the file is refused: a line
  // break anywhere, a ']' in the section, a '=' in the key, a key that would
  // read as a section or comment.
  static constexpr std::u16string_view kBreaks(u"\r\n\0", 3);
  if (file.empty() || key.empty() || Contains(section, kBreaks) || Contains(section, u"]") ||
      Contains(key, kBreaks) || Contains(key, u"=") || key.front() == u'[' || key.front() == u';' ||
      Contains(value, kBreaks)) {
    return false;
  }
  return internal::UpdateFileLocked(
      NativePath(file), kMaxProfileBytes, 0644, [&](std::string* bytes) {
        ProfileText text = Decode(*bytes);
        // An odd byte at the end of a UTF-16 file would be lost: keep the
        // file as it is.
        if (text.encoding == ProfileText::Encoding::kUtf16Le && bytes->size() % 2 != 0) {
          return false;
        }
        if (text.encoding == ProfileText::Encoding::kUtf16Le) {
          SetValue(&text.utf16, section, key, value);
        } else {
          SetValue(&text.utf8, section, key, value);
        }
        std::string encoded = Encode(text);
        if (encoded.size() > kMaxProfileBytes) return false;
        *bytes = std::move(encoded);
        return true;
      });
}

}  // namespace platform
