/*
 * Turns paired benchmark runs into cost ratios and an exit code. AddRounds and AddRatio fill the
 * library's benchmark list and the shared rule list, and both must have run before Main. Main runs
 * the benchmarks through a reporter that files each run's cost under side and round, then
 * summarizes the per-round ratios of each rule and prints them. Rules are tied to sides by name
 * alone, so a misspelt side ends up as "not measured".
 */
#include "ratio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <utility>

namespace vekbench {
namespace {

struct RatioRule {
  std::string name;
  std::string subject;
  std::string floor;
  double goal;
  Metric metric;
};

// A function-local static is built on first use, so rules can be added from initializers in other
// source files, which run before main in no fixed order.
std::vector<RatioRule>& Rules() {
  static std::vector<RatioRule> rules;
  return rules;
}

// A side's cost in one round.
struct Cost {
  // Negative means not measured; Ratios uses only figures above zero.
  double seconds = -1;  // per iteration
  double rate = -1;     // items per second
};

// Keeps every run's figures by side and round; the run's name is
// "<side>/round:<r>" followed by what the library appends.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the raw output goes to a file or a pipe.
  CollectingReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const size_t tag = name.find("/round:");
      if (tag == std::string::npos) continue;
      // The 7 is the length of "/round:", and atoi stops at the first non-digit: "A/round:3/x" is
      // filed under side "A", round 3.
      const int round = std::atoi(name.c_str() + tag + 7);
      Cost& cost = costs_[{name.substr(0, tag), round}];
      cost.seconds = run.GetAdjustedRealTime() * TimeUnitSeconds(run.time_unit);
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) cost.rate = it->second.value;
    }
  }

  // The rule's ratio in every round where both sides were measured.
  std::vector<double> Ratios(const RatioRule& rule) const {
    std::vector<double> ratios;
    for (const auto& [key, subject] : costs_) {
      if (key.first != rule.subject) continue;
      auto floor = costs_.find({rule.floor, key.second});
      if (floor == costs_.end()) continue;
      if (rule.metric == Metric::kTimePerIteration) {
        if (subject.seconds > 0 && floor->second.seconds > 0) {
          ratios.push_back(subject.seconds / floor->second.seconds);
        }
      } else if (subject.rate > 0 && floor->second.rate > 0) {
        // A rate is the inverse of a cost, so the floor goes on top: 1000 items per second against
        // the subject's 800 gives 1.25.
        ratios.push_back(floor->second.rate / subject.rate);
      }
    }
    return ratios;
  }

 private:
  static double TimeUnitSeconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1e-9;
      case benchmark::kMicrosecond:
        return 1e-6;
      case benchmark::kMillisecond:
        return 1e-3;
      default:
        return 1.0;
    }
  }
  std::map<std::pair<std::string, int>, Cost> costs_;
};

}  // namespace

void AddRounds(const std::vector<Side>& sides, int rounds) {
  rounds = std::max(rounds, kMinRounds);
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < sides.size(); ++i) {
      // With two sides, an odd round maps index 0 to 1 and 1 to 0.
      const Side& side = sides[round % 2 == 0 ? i : sides.size() - 1 - i];
      benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
          (side.name + "/round:" + std::to_string(round)).c_str(), side.run);
      if (side.configure) side.configure(b);
    }
  }
}

void AddRatio(const std::string& name, const std::string& subject, const std::string& floor,
              double goal, Metric metric) {
  Rules().push_back({name, subject, floor, goal, metric});
}

RatioSummary Summarize(std::vector<double> ratios) {
  RatioSummary s;
  if (ratios.empty()) return s;
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  // An even count averages the two middle values: 1.0, 1.2, 1.4, 2.0 gives 1.3.
  s.median = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  s.min = ratios.front();
  s.max = ratios.back();
  s.n = static_cast<int>(n);
  return s;
}

int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CollectingReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  bool missed = false;
  for (const RatioRule& rule : Rules()) {
    const RatioSummary s = Summarize(reporter.Ratios(rule));
    if (s.n == 0) {
      std::printf("%s: not measured\n", rule.name.c_str());
      // A rule with a goal but no paired round counts as a miss, so a filtered or failed run does
      // not pass under VEK_BENCH_STRICT.
      missed |= rule.goal > 0;
      continue;
    }
    std::printf("%s: %.2f (min %.2f, max %.2f, n %d) ", rule.name.c_str(), s.median, s.min, s.max,
                s.n);
    if (rule.goal <= 0) {
      std::printf("informational\n");
    } else {
      std::printf("goal %.2f\n", rule.goal);
      missed |= s.median > rule.goal;
    }
  }
  std::fflush(stdout);
  return missed && std::getenv("VEK_BENCH_STRICT") != nullptr ? 1 : 0;
}

}  // namespace vekbench
