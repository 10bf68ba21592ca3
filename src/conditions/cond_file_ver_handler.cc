#include "conditions/cond_file_ver_handler.h"

#include <string>

#include "conditions/condition_evaluator.h"
#include "platform/file_version.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/file_versions.h"
#include "support/install_paths.h"

namespace tolvid {
namespace {

// The longest default value read from a "regpath" key, in characters.
constexpr size_t kMaxRegPathChars = 520;

// The folder of the file that the HKLM key's default value names: the text
// before its last separator, when that separator is past the first
// character. Values written on this platform use '/', values carried over
// from the suite's own registry '\'; both separate.
std::u16string RegistryFolder(std::u16string_view key) {
  if (key.empty()) return {};
  std::u16string value;
  if (!platform::RegReadString(platform::Hive::kLocalMachine, key, u"", &value,
                               (kMaxRegPathChars + 1) * sizeof(char16_t))) {
    return {};
  }
  const size_t last = value.find_last_of(u"\\/");
  if (last == std::u16string::npos || last == 0) return {};
  return value.substr(0, last);
}

}  // namespace

int32_t CCondFileVerHandler::Check(const ConditionRecord& record, std::u16string_view) {
  if (record.filename.empty() || record.value.empty()) return 0;
  const size_t bar = record.path.find(u'|');
  if (bar == std::u16string::npos) return 0;
  const std::u16string_view kind = std::u16string_view(record.path).substr(0, bar);
  const std::u16string_view rest = std::u16string_view(record.path).substr(bar + 1);
  std::u16string folder;
  if (platform::EqualsNoCase(kind, u"Vektolv")) {
    folder = GetInstallFolder(rest);
  } else if (platform::EqualsNoCase(kind, u"fixed")) {
    folder = rest;
  } else if (platform::EqualsNoCase(kind, u"regpath")) {
    if (rest.empty()) return 0;
    folder = RegistryFolder(rest);
  }
  if (folder.empty() || !platform::DirectoryExists(folder)) return 0;
  // The file name is used as the catalogue gives it.
  const std::u16string file = platform::PathAppend(folder, record.filename);
  if (!platform::FileExists(file)) return 0;
  const std::u16string version = platform::FileVersionText(file);
  if (version == kNoFileVersion) return 0;
  const VersionPair actual = ParseVersionPair(version);
  return CompareVersion(record.value, record.op, actual.high, actual.low);
}

}  // namespace tolvid
