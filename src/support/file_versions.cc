/*
 * Reads a file's version text and compares it with a given one. CompareFileVersion turns both
 * texts into number pairs through ParseVersionPair, so parts compare as numbers and "1.10" ranks
 * above "1.9". The pairs order by high first, then low.
 */
#include "support/file_versions.h"

#include "platform/file_version.h"
#include "platform/folders.h"

namespace tolvid {
namespace {

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// One "%u" field: optional white space and sign, then at least one digit;
// wraps modulo 2^32 like an unsigned conversion. False when no digit.
bool ScanUnsigned(std::u16string_view text, size_t* pos, uint32_t* value) {
  size_t i = *pos;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  const size_t digits_start = i;
  uint32_t result = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    result = result * 10u + static_cast<uint32_t>(text[i] - u'0');
    ++i;
  }
  // The caller's position and value are still untouched here, so a failed part keeps its 0.
  if (i == digits_start) return false;
  *value = negative ? 0u - result : result;
  *pos = i;
  return true;
}

}  // namespace

std::u16string GetFileVersion(const char16_t* path) {
  if (path == nullptr) return platform::FileVersionText(platform::HostProgramPath());
  return platform::FileVersionText(path);
}

VersionPair ParseVersionPair(std::u16string_view text) {
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      // Parsing ends quietly at the first thing that is not a dot: "1.2.3 beta" reads as 1, 2, 3,
      // 0.
      if (pos >= text.size() || text[pos] != u'.') break;
      ++pos;
    }
    if (!ScanUnsigned(text, &pos, &parts[i])) break;
  }
  VersionPair pair;
  // "1.2.3" gives high 65538 and low 196608. A part of 70000 wraps to 4464 and does not spill into
  // its neighbour.
  pair.high = (parts[0] % 65536u) * 65536u + parts[1] % 65536u;
  pair.low = (parts[2] % 65536u) * 65536u + parts[3] % 65536u;
  return pair;
}

int32_t CompareFileVersion(const char16_t* path, const char16_t* op, const char16_t* version) {
  if (path == nullptr || op == nullptr || version == nullptr) return 0;
  const std::u16string file_version = GetFileVersion(path);
  // Without this exit a file with no version would count as version zero and satisfy "<" or "!=".
  if (file_version == kNoFileVersion) return 0;
  const VersionPair file = ParseVersionPair(file_version);
  const VersionPair given = ParseVersionPair(version);
  const std::u16string_view oper(op);
  bool holds = false;
  if (oper == u"<") {
    holds = file < given;
  } else if (oper == u"<=") {
    holds = file <= given;
  } else if (oper == u">") {
    holds = file > given;
  } else if (oper == u">=") {
    holds = file >= given;
  } else if (oper == u"=") {
    holds = file == given;
  } else if (oper == u"!=") {
    holds = file != given;
  }
  return holds ? 1 : 0;
}

}  // namespace tolvid
