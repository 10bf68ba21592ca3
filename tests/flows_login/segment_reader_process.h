// Runs the catalogue segment reader (tests/stores/segment_child.cc) in a
// process of its own, as the suite's other components read the segments.
#pragma once

#include <string>
#include <vector>

namespace flowtest {

// Runs `program` with `args` and returns what it printed, without the
// trailing line ends; empty when it could not be run.
std::string RunAndReadOutput(const std::string& program, const std::vector<std::string>& args);

}  // namespace flowtest
