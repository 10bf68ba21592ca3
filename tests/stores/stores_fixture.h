// Shared pieces of the store tests: the log folder (created before anything
// logs, so the error log is written), the log's lines, the property store of
// the stage folder, the install folder, and byte-level helpers for data files.
#pragma once

#include <string>
#include <vector>

#include "catalogue/task_definition.h"

namespace storestest {

// Creates the log folder, loads the property store and installs the store
// lookups; call first.
void PrepareProcess();
// The error log's lines so far.
std::vector<std::string> LogLines();
// Number of this process's log lines that contain `text`.
int CountLog(const std::string& text);
std::string ReadBytes(const std::u16string& path);
void WriteBytes(const std::u16string& path, const std::string& bytes);
// Names the stage folder in the HKLM App Paths value, so the library finds
// its sibling modules there; call before the first Start.
void UseStageAsInstallFolder();
// A task with every member set from `seed` (realistic texts, both lists).
tolvid::TaskDefinition SampleTask(int seed);

}  // namespace storestest
