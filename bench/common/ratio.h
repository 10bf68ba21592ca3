// Ratio reporting for the benchmarks: each program registers its measured
// benchmark against a floor measured in the same run and prints one line per
// ratio, "name: ratio (value / floor)".
#pragma once

#include <string>

namespace vekbench {

// What a ratio compares: seconds per iteration (lower is better) or a rate
// counter such as items per second (higher is better).
enum class Metric { kTimePerIteration, kItemsPerSecond };

// Registers a ratio of benchmark `value` over benchmark `floor` (names as
// given to BENCHMARK, without arguments); `limit` is the target, met when the
// ratio is at most the limit (`at_most`) or at least it; a limit of 0 makes
// the ratio informational (printed, never judged).
void AddRatio(const std::string& name, const std::string& value, const std::string& floor,
              double limit, bool at_most = true, Metric metric = Metric::kTimePerIteration);

// Runs the registered benchmarks (command-line flags of Google Benchmark
// apply), prints every ratio line; returns 0, or 1 when a ratio misses its
// limit and VEK_BENCH_STRICT is set in the environment.
int Main(int argc, char** argv);

}  // namespace vekbench

// Defines main() for a benchmark program that uses vekbench::Main.
#define VEK_BENCH_MAIN() \
  int main(int argc, char** argv) { return vekbench::Main(argc, argv); }
