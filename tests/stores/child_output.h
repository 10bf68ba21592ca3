// Reader processes of the store tests: the segment reader programs and a way
// to run one and collect what it prints.
#pragma once

#include <string>
#include <vector>

namespace storestest {

// Runs `program` (absolute path) with `args`, waits for it and returns its
// standard output; "could not start" when it did not start.
std::string RunForOutput(const std::string& program, const std::vector<std::string>& args);

// The segment reader programs to run: this build's, and where the system runs
// programs of both word sizes side by side, also the other word size's build.
std::vector<std::string> SegmentReaders();

}  // namespace storestest
