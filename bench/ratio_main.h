// The main() of a benchmark program that compares one run against a
// baseline run: it runs the benchmarks as usual and then prints the ratio of
// their real times, so a slowdown shows as a number to compare with a goal
// instead of two timings to divide by hand.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory_reuse.h"

namespace quorvel::bench {

// A rate printed beside the ratio: the items per second of one benchmark
// (its SetItemsProcessed), against a goal.
struct RateLine {
  const char* benchmark;
  const char* label;
  const char* unit;  // what an item is, "entries"
  const char* goal;
  double value = 0;
  bool is_mean = false;
};

struct RatioReporter : benchmark::ConsoleReporter {
  std::string baseline_name, measured_name;
  double baseline = 0, measured = 0;
  std::vector<RateLine> rates;

  RatioReporter(std::string baseline_benchmark, std::string measured_benchmark, std::vector<RateLine> rate_lines = {})
      : baseline_name(std::move(baseline_benchmark)),
        measured_name(std::move(measured_benchmark)),
        rates(std::move(rate_lines)) {}

  // A run's name carries its options after a slash ("BM_X/min_time:1.000").
  static bool is_run_of(const Run& run, const std::string& benchmark) {
    const std::string name = run.benchmark_name();
    return name == benchmark || name.rfind(benchmark + "/", 0) == 0;
  }

  // With repetitions, the mean of a benchmark's repetitions is its figure;
  // the other aggregates (median, deviation) are not times to divide.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "mean") continue;
      if (is_run_of(run, baseline_name) && (aggregate || !baseline_is_mean)) {
        baseline = run.GetAdjustedRealTime();
        baseline_is_mean = aggregate;
      }
      if (is_run_of(run, measured_name) && (aggregate || !measured_is_mean)) {
        measured = run.GetAdjustedRealTime();
        measured_is_mean = aggregate;
      }
      for (RateLine& rate : rates) {
        const auto counter = run.counters.find("items_per_second");
        if (!is_run_of(run, rate.benchmark) || counter == run.counters.end() || (!aggregate && rate.is_mean)) continue;
        rate.value = counter->second.value;
        rate.is_mean = aggregate;
      }
    }
  }
  bool baseline_is_mean = false, measured_is_mean = false;
};

// Prints "<label> ratio: R (goal: <goal> or less)", R being the measured
// benchmark's real time over the baseline's, when both ran; then
// "<label>: N <unit>/s (goal: <goal> or more)" for each rate whose benchmark ran.
inline int run_and_print_ratio(int argc, char** argv, const char* baseline, const char* measured,
                               const char* label, const char* goal, std::vector<RateLine> rates = {}) {
  // The heap behaves as in the program (its main() asks the same).
  keep_freed_memory_for_reuse();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(baseline, measured, std::move(rates));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.baseline > 0 && reporter.measured > 0) {
    std::printf("%s ratio: %.3f (goal: %s or less)\n", label, reporter.measured / reporter.baseline, goal);
  }
  for (const RateLine& rate : reporter.rates) {
    if (rate.value > 0) std::printf("%s: %.0f %s/s (goal: %s or more)\n", rate.label, rate.value, rate.unit, rate.goal);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace quorvel::bench
