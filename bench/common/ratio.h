// Paired repetitions for the benchmarks: a program registers its subject and
// the floor it is judged against as sides of one group; the group runs in
// rounds, every side once per round, the order reversed from one round to
// the next, so that load which comes and goes on a shared machine falls on
// both sides alike. Each ratio is taken within each round (subject cost over
// floor cost) and printed once, as the median over the rounds:
//
//   net_overhead: 1.08 (min 1.02, max 1.19, n 9) goal 1.15
//   net_overhead_bare_curl: 1.31 (min 1.25, max 1.40, n 9) informational
//
// Google Benchmark's own output goes to standard error, the ratio lines to
// standard output.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace vekbench {

// Fewest rounds a group runs.
constexpr int kMinRounds = 9;

// What a side's cost is read from: seconds per iteration, or the inverse of
// a rate counter ("items_per_second") for benchmarks that run on several
// threads.
enum class Metric { kTimePerIteration, kItemsPerSecond };

// One benchmark of a group; `configure` sets its unit, iterations, threads
// and so on (never its repetitions: the rounds are the repetitions).
struct Side {
  std::string name;
  void (*run)(benchmark::State&);
  std::function<void(benchmark::internal::Benchmark*)> configure;
};

// Registers `rounds` rounds of `sides` (at least kMinRounds), each run named
// "<name>/round:<r>": in list order in even rounds, reversed in odd ones.
void AddRounds(const std::vector<Side>& sides, int rounds = kMinRounds);

// Registers the ratio `name` of side `subject` over side `floor` of one
// group, judged against `goal` (met when at most the goal); a goal of 0
// makes it informational.
void AddRatio(const std::string& name, const std::string& subject, const std::string& floor,
              double goal, Metric metric = Metric::kTimePerIteration);

// Figures of one ratio over the rounds where both sides were measured.
struct RatioSummary {
  double median = 0;
  double min = 0;
  double max = 0;
  int n = 0;
};

// The summary of per-round ratios (empty input: n 0).
RatioSummary Summarize(std::vector<double> ratios);

// Runs the registered benchmarks (Google Benchmark's flags apply) and prints
// every ratio line; returns 0, or 1 when a ratio misses its goal and
// VEK_BENCH_STRICT is set in the environment.
int Main(int argc, char** argv);

}  // namespace vekbench

// Defines main() for a benchmark program that uses vekbench::Main.
#define VEK_BENCH_MAIN() \
  int main(int argc, char** argv) { return vekbench::Main(argc, argv); }
