// Test support: every test process runs in its own temporary runtime, data,
// config and registry folders, so tests run in parallel and never touch the
// user's real state. The folders are created before the first test and
// removed when the process exits; child processes inherit them.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vektest {

// The temporary root folder of this test process (holds runtime/, data/,
// config/, registry/).
const std::string& TempRoot();

// The build's stage folder, where the library and sibling modules are laid
// out as in the install folder (programs in its bin/).
std::string StageDir();

// Lets every user of the machine write the file (POSIX: adds the others'
// write bit; Windows: adds an Everyone write entry to its access list), as
// the module and program checks must refuse; false on failure.
bool LetEveryoneWrite(const std::string& path);

// Polls `done` every millisecond until it holds or `limit` passes; returns
// whether it held. For waits that have no event to block on.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

}  // namespace vektest
