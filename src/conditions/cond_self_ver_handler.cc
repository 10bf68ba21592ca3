/*
 * Any failure to establish the module's version, from an unresolved path to a file without version
 * data, answers 0 before the operator is looked at, so even "!=" does not hold for an absent
 * module.
 */
#include "conditions/cond_self_ver_handler.h"

#include <string>

#include "conditions/condition_evaluator.h"
#include "platform/file_version.h"
#include "platform/folders.h"
#include "support/file_versions.h"
#include "support/install_paths.h"

namespace tolvid {

int32_t CCondSelfVerHandler::Check(const ConditionRecord& record, std::u16string_view) {
  const std::u16string file = GetInstallFolder(platform::ModuleFileName(u"VekUData.dll"));
  if (file.empty() || !platform::FileExists(file)) return 0;
  const std::u16string version = platform::FileVersionText(file);
  if (version == kNoFileVersion) return 0;
  const VersionPair actual = ParseVersionPair(version);
  return CompareVersion(record.value, record.op, actual.high, actual.low);
}

}  // namespace tolvid
