#include "ratio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace vekbench {
namespace {

struct RatioRule {
  std::string name;
  std::string value;
  std::string floor;
  double limit;
  bool at_most;
  Metric metric;
};

std::vector<RatioRule>& Rules() {
  static std::vector<RatioRule> rules;
  return rules;
}

// Keeps every run's figures by the benchmark's base name (text before '/').
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the ratio lines and the table go through pipes.
  CollectingReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find('/'));
      times_[name].push_back(run.GetAdjustedRealTime() * TimeUnitSeconds(run.time_unit));
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates_[name].push_back(it->second.value);
    }
  }

  // Median over repetitions, or -1 when the benchmark did not run.
  double Figure(const std::string& name, Metric metric) const {
    const auto& table = metric == Metric::kTimePerIteration ? times_ : rates_;
    auto it = table.find(name);
    if (it == table.end() || it->second.empty()) return -1;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, std::vector<double>> rates_;
};

std::string Show(double v, Metric metric) {
  char buf[64];
  if (metric == Metric::kItemsPerSecond) {
    std::snprintf(buf, sizeof buf, "%.0f/s", v);
  } else if (v < 1e-3) {
    std::snprintf(buf, sizeof buf, "%.2fus", v * 1e6);
  } else {
    std::snprintf(buf, sizeof buf, "%.2fms", v * 1e3);
  }
  return buf;
}

}  // namespace

void AddRatio(const std::string& name, const std::string& value, const std::string& floor,
              double limit, bool at_most, Metric metric) {
  Rules().push_back({name, value, floor, limit, at_most, metric});
}

int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  bool missed = false;
  for (const RatioRule& rule : Rules()) {
    double value = reporter.Figure(rule.value, rule.metric);
    double floor = reporter.Figure(rule.floor, rule.metric);
    if (value <= 0 || floor <= 0) {
      std::printf("%s: not measured\n", rule.name.c_str());
      continue;
    }
    double ratio = value / floor;
    if (rule.limit <= 0) {
      std::printf("%s: %.2f (%s / %s) informational\n", rule.name.c_str(), ratio,
                  Show(value, rule.metric).c_str(), Show(floor, rule.metric).c_str());
      continue;
    }
    bool met = rule.at_most ? ratio <= rule.limit : ratio >= rule.limit;
    missed |= !met;
    std::printf("%s: %.2f (%s / %s) target %s %.2f: %s\n", rule.name.c_str(), ratio,
                Show(value, rule.metric).c_str(), Show(floor, rule.metric).c_str(),
                rule.at_most ? "<=" : ">=", rule.limit, met ? "met" : "MISSED");
  }
  std::fflush(stdout);
  return missed && std::getenv("VEK_BENCH_STRICT") != nullptr ? 1 : 0;
}

}  // namespace vekbench
