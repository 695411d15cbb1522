// The main() of a benchmark program that compares one run against a
// baseline run: it runs the benchmarks as usual and then prints the ratio of
// their real times, so a slowdown shows as a number to compare with a goal
// instead of two timings to divide by hand.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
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

// One ratio to print: the measured benchmark's real time over the baseline's.
struct RatioLine {
  std::string baseline;
  std::string measured;
  std::string label;
  std::string goal;
};

struct RatioReporter : benchmark::ConsoleReporter {
  std::vector<RatioLine> ratios;
  std::vector<RateLine> rates;
  // A benchmark's figure: its time, and whether it is the mean of repetitions.
  struct Figure {
    double time = 0;
    bool is_mean = false;
  };
  std::map<std::string, Figure> figures;

  RatioReporter(std::vector<RatioLine> ratio_lines, std::vector<RateLine> rate_lines = {})
      : ratios(std::move(ratio_lines)), rates(std::move(rate_lines)) {}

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
      for (const RatioLine& ratio : ratios) {
        for (const std::string* name : {&ratio.baseline, &ratio.measured}) {
          Figure& figure = figures[*name];
          if (is_run_of(run, *name) && (aggregate || !figure.is_mean)) figure = {run.GetAdjustedRealTime(), aggregate};
        }
      }
      for (RateLine& rate : rates) {
        const auto counter = run.counters.find("items_per_second");
        if (!is_run_of(run, rate.benchmark) || counter == run.counters.end() || (!aggregate && rate.is_mean)) continue;
        rate.value = counter->second.value;
        rate.is_mean = aggregate;
      }
    }
  }
};

// Prints "<label> ratio: R (goal: <goal> or less)" for each ratio whose two
// benchmarks ran, R being the measured benchmark's real time over the
// baseline's; then "<label>: N <unit>/s (goal: <goal> or more)" for each rate
// whose benchmark ran.
inline int run_and_print_ratios(int argc, char** argv, std::vector<RatioLine> ratios, std::vector<RateLine> rates = {}) {
  // The heap behaves as in the program (its main() asks the same).
  keep_freed_memory_for_reuse();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(ratios), std::move(rates));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const RatioLine& ratio : reporter.ratios) {
    const double baseline = reporter.figures[ratio.baseline].time;
    const double measured = reporter.figures[ratio.measured].time;
    if (baseline > 0 && measured > 0) {
      std::printf("%s ratio: %.3f (goal: %s or less)\n", ratio.label.c_str(), measured / baseline, ratio.goal.c_str());
    }
  }
  for (const RateLine& rate : reporter.rates) {
    if (rate.value > 0) std::printf("%s: %.0f %s/s (goal: %s or more)\n", rate.label, rate.value, rate.unit, rate.goal);
  }
  benchmark::Shutdown();
  return 0;
}

inline int run_and_print_ratio(int argc, char** argv, const char* baseline, const char* measured,
                               const char* label, const char* goal, std::vector<RateLine> rates = {}) {
  return run_and_print_ratios(argc, argv, {{baseline, measured, label, goal}}, std::move(rates));
}

// Runs the benchmarks in `repetitions` repetitions whose order is shuffled,
// unless the command line says otherwise: the machine's load drifts over a
// run, and a baseline that always runs first would get the quieter minutes.
// Answers the new argument list (argv[argc] is null); `storage` keeps it.
inline int with_interleaved_repetitions(int argc, char** argv, int repetitions, std::vector<std::string>& storage,
                                        std::vector<char*>& pointers) {
  storage = {argv[0], "--benchmark_repetitions=" + std::to_string(repetitions),
             "--benchmark_enable_random_interleaving=true"};
  // Flags given on the command line come later and win.
  for (int i = 1; i < argc; ++i) storage.emplace_back(argv[i]);
  pointers.clear();
  for (std::string& text : storage) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return static_cast<int>(storage.size());
}

}  // namespace quorvel::bench
