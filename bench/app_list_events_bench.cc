// The traffic of one cold app-list load with labels, and what building it
// costs the program: at 100, 300, 1,000 and 3,000 packages, the bytes of the
// partial-list and progress events the page receives, their count, and the
// program's own processor time during the load (its threads; the adb and
// aapt children not counted). The counter snapshot_bytes_per_row is the
// ratio to watch: it stays flat while the traffic grows with the package
// count alone, and grows with the count when every label sends the whole
// list again.
//
//   ./build/bench/app_list_events_bench [--benchmark_filter=/1000]
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <string>

#include "app_manager/apk_labels.h"
#include "app_manager/app_list_loader.h"
#include "packaged_adb.h"
#include "ratio_main.h"
#include "support/env_scope.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

double own_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Counts what the page would receive, as the window host carries it.
class CountingWindow : public quorvel::AppHandle {
 public:
  void emit(const std::string& event, const std::string& payload) override {
    if (event == quorvel::kAppListSnapshotEvent) {
      snapshot_bytes += payload.size();
      ++snapshots;
    } else {
      other_bytes += payload.size();
    }
  }
  std::optional<fs::path> resource_folder() const override { return std::nullopt; }

  std::atomic<std::uint64_t> snapshot_bytes{0};
  std::atomic<std::uint64_t> snapshots{0};
  std::atomic<std::uint64_t> other_bytes{0};
};

void BM_ColdLoadEvents(benchmark::State& state) {
  const auto packages = static_cast<int>(state.range(0));
  quorvel::testing::TempDir temp;
  const std::string profile = quorvel::testing::write_profile(
      temp, "apps", R"({"extends": "pixel", "generate": {"packages": )" + std::to_string(packages) + "}}");
  auto devices = quorvel::testing::FakeDevices::start({profile});
  quorvel::testing::EnvScope env;
  env.set("PATH", "/usr/bin:/bin");
  env.set("TMPDIR", temp.path().string());
  const fs::path work = temp / "work";
  fs::create_directories(work);
  quorvel::bench::PackagedAdb adb(*devices, env, work);
  const std::string serial = devices->devices().at(0).serial;

  CountingWindow window;
  double cpu = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto cache = quorvel::make_app_list_cache_state();  // no label known yet: a cold load
    const double before = own_cpu_seconds();
    auto result = quorvel::load_device_apps(cache, &window, serial, true, true, quorvel::default_app_list_env());
    cpu = own_cpu_seconds() - before;
    if (!result) {
      state.SkipWithError(result.error().c_str());
      break;
    }
    rows = result->size();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["snapshots"] = static_cast<double>(window.snapshots.load());
  state.counters["snapshot_MB"] = static_cast<double>(window.snapshot_bytes.load()) / 1e6;
  state.counters["progress_MB"] = static_cast<double>(window.other_bytes.load()) / 1e6;
  state.counters["program_cpu_s"] = cpu;
  state.counters["snapshot_bytes_per_row"] =
      rows == 0 ? 0.0 : static_cast<double>(window.snapshot_bytes.load()) / static_cast<double>(rows);
}

BENCHMARK(BM_ColdLoadEvents)->Arg(100)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  quorvel::keep_freed_memory_for_reuse();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
