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

namespace quorvel::bench {

struct RatioReporter : benchmark::ConsoleReporter {
  std::string baseline_name, measured_name;
  double baseline = 0, measured = 0;

  RatioReporter(std::string baseline_benchmark, std::string measured_benchmark)
      : baseline_name(std::move(baseline_benchmark)), measured_name(std::move(measured_benchmark)) {}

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
    }
  }
  bool baseline_is_mean = false, measured_is_mean = false;
};

// Prints "<label> ratio: R (goal: <goal> or less)", R being the measured
// benchmark's real time over the baseline's, when both ran.
inline int run_and_print_ratio(int argc, char** argv, const char* baseline, const char* measured,
                               const char* label, const char* goal) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(baseline, measured);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.baseline > 0 && reporter.measured > 0) {
    std::printf("%s ratio: %.3f (goal: %s or less)\n", label, reporter.measured / reporter.baseline, goal);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace quorvel::bench
