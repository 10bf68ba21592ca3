// Runs the catalogue segment reader (tests/stores/segment_child.cc) in a
// process of its own, as the suite's other components read the segments.
#pragma once

#include <string>
#include <vector>

namespace flowtest {

// The segment reader programs to read with: this build's and, on Windows,
// also the one of the other word size's build when it exists (a missing one
// fails the calling test when $VEK_TEST_OTHER_ARCH is "required").
std::vector<std::string> SegmentReaderPrograms();

// Runs `program` with `args` and returns what it printed, without the
// trailing line ends; empty when it could not be run.
std::string RunAndReadOutput(const std::string& program, const std::vector<std::string>& args);

}  // namespace flowtest
