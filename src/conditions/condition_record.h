// One condition of a task, privilege or member message: which handler checks
// it, what it compares and the handler's last result. A value type: lists of
// them are copied with the records that own them.
#pragma once

#include <cstdint>
#include <string>

namespace tolvid {

struct ConditionRecord {
  // The number a combining expression refers to as "cid<number>".
  int32_t cid = 0;
  // Selects the handler: 2 file version, 3 own suite version, 8 level,
  // 10 daily status, 11 new task.
  int32_t type = 0;
  // Type 2: the folder: a folder kind, "|", and the path below it.
  std::u16string path;
  // Type 2: the file name; type 10: the decimal id of the owning item.
  std::u16string filename;
  // Never filled; kept in the data files.
  std::u16string reserved;
  // The comparison operator.
  std::u16string op;
  // The expected version, level or status.
  std::u16string value;
  // The last evaluation's result (0 or 1); neither saved nor published.
  int32_t result = 0;
};

}  // namespace tolvid
