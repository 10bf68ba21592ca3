// The two steps of making a test process's temporary folders that each
// system does its own way; test_env.cc makes and removes the folders over
// them.
#pragma once

#include <cstdint>
#include <string>

namespace vektest::internal {

// A new, empty folder of this process under the system's temporary folder
// ('/' separators); aborts the process when none can be made.
std::string MakeTempRoot();

// Names the runtime/, data/, config/ and registry/ folders of `root`
// (already made) in the environment the platform layer reads. Returns the
// runtime folder when it was made outside `root`, else "".
std::string NameTempFolders(const std::string& root);

// Removes `path` and what it holds, as far as it can; never waits for a file
// that another holder keeps from going.
void RemoveFolder(const std::string& path);

// The id of the calling process.
uint64_t CurrentProcessId();

}  // namespace vektest::internal
