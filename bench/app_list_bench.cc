// A cold load of the 300-package fake device with labels against the bare
// adb and aapt runs it needs, made by a plain pool of as many threads as the
// load has label workers. Two installs: adb in a nearby platform-tools folder,
// and adb found on PATH, where the "adb version" probe runs before each adb
// run. Prints a ratio for each (goal: 1.20 or less: the load adds little
// beyond its child processes) and, as a counter of each load, the time from
// its start to the first partial list that holds a user app, the first rows
// the app page shows.
//
// A load takes seconds and the machine's load drifts over a run, so the three
// run in interleaved repetitions of one load each and their means are
// compared. --profile=NAME loads another fake device (the window benchmark
// compares the page against it).
//
// Beside them, without a ratio of its own: the program's road to the lists
// at its start, the first dashboard refresh and then the load that its
// prefetch starts, until both lists are stored. The window starts the same
// way, so the window benchmark holds its full list against this too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_manager/aapt_badging.h"
#include "app_manager/app_list_loader.h"
#include "app_manager/package_listing.h"
#include "app_manager/stored_zip.h"
#include "device_bridge/adb.h"
#include "device_bridge/dashboard_state.h"
#include "platform/env.h"
#include "platform/exclusive_file.h"
#include "platform/process.h"
#include "packaged_adb.h"
#include "ratio_main.h"
#include "support/env_scope.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string& profile() {
  static std::string name = "many";
  return name;
}

// The 300-package fake device behind a packaged adb (no "adb version" probe
// before each run), and an empty folder to work in for the PATH case.
struct Setup {
  quorvel::testing::TempDir temp;
  std::unique_ptr<quorvel::testing::FakeDevices> devices = quorvel::testing::FakeDevices::start({profile()});
  quorvel::testing::EnvScope env;
  std::string serial = devices->devices().at(0).serial;
  fs::path empty_folder = temp / "empty";
  std::optional<quorvel::bench::PackagedAdb> adb;
  Setup() {
    env.set("PATH", "/usr/bin:/bin");
    env.set("TMPDIR", temp.path().string());
    fs::create_directories(empty_folder);
    adb.emplace(*devices, env, temp.path());
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

size_t worker_count(size_t jobs) {
  return quorvel::label_worker_count(jobs, quorvel::logical_processor_count());
}

// Notes when the first partial list left that holds a user app: the page
// shows user apps only at first, and the load's first rows may all be
// hidden system ones.
class FirstPartialList : public quorvel::AppHandle {
 public:
  explicit FirstPartialList(Clock::time_point start) : start_(start) {}
  void emit(const std::string& event, const std::string& payload) override {
    if (event != quorvel::kAppListSnapshotEvent || seen_.load()) return;
    auto json = nlohmann::json::parse(payload);
    if (!json["loading"].get<bool>()) return;
    const auto& apps = json["apps"];
    if (std::none_of(apps.begin(), apps.end(), [](const auto& row) { return row.value("appType", "") == "user"; })) {
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!seen_.exchange(true)) first_ = Clock::now() - start_;
  }
  std::optional<fs::path> resource_folder() const override { return std::nullopt; }
  double first_ms() const { return std::chrono::duration<double, std::milli>(first_).count(); }

 private:
  Clock::time_point start_;
  std::mutex mutex_;
  std::atomic<bool> seen_{false};
  Clock::duration first_{};
};

quorvel::Result<quorvel::ProcessOutput> adb(const std::string& adb_path, std::vector<std::string> args) {
  quorvel::ProcessRequest request;
  request.program = adb_path;
  request.args = std::move(args);
  return quorvel::run_captured(request);
}

// The child processes of a cold load and nothing else: the two listings and
// the dump one after the other, then per package the two entry reads and the
// badging run of a minimal APK, on a plain pool.
void BM_BareAdbAndAaptRuns(benchmark::State& state) {
  const std::string serial = setup().serial;
  const std::string adb_path = *quorvel::resolve_adb_path();
  quorvel::AaptTool aapt_tool;
  const fs::path aapt = *aapt_tool.location();
  for (auto _ : state) {
    auto user = adb(adb_path, {"-s", serial, "shell", "pm", "list", "packages", "-f", "-3"});
    auto system = adb(adb_path, {"-s", serial, "shell", "pm", "list", "packages", "-f", "-s"});
    benchmark::DoNotOptimize(adb(adb_path, {"-s", serial, "shell", "dumpsys", "package", "packages"}));
    std::vector<quorvel::PackageEntry> entries = quorvel::parse_pm_list(user->out, "user");
    for (auto& e : quorvel::parse_pm_list(system->out, "system")) entries.push_back(std::move(e));
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (size_t w = 0; w < worker_count(entries.size()); ++w) {
      pool.emplace_back([&, w] {
        for (size_t i = next++; i < entries.size(); i = next++) {
          if (!entries[i].apk_path) continue;
          auto manifest = adb(adb_path, {"-s", serial, "exec-out", "unzip", "-p", *entries[i].apk_path, "AndroidManifest.xml"});
          auto resources = adb(adb_path, {"-s", serial, "exec-out", "unzip", "-p", *entries[i].apk_path, "resources.arsc"});
          const fs::path file = quorvel::temp_folder() / ("bare_" + std::to_string(w) + ".apk");
          fs::remove(file);
          auto out = quorvel::ExclusiveFile::create_new(file);
          (void)quorvel::write_minimal_apk(**out, {{"AndroidManifest.xml", manifest->out}, {"resources.arsc", resources->out}});
          quorvel::ProcessRequest badging;
          badging.program = aapt.string();
          badging.args = {"dump", "badging", file.string()};
          benchmark::DoNotOptimize(quorvel::run_captured(badging));
          fs::remove(file);
        }
      });
    }
    for (auto& t : pool) t.join();
  }
}

void cold_load(benchmark::State& state) {
  const std::string serial = setup().serial;
  double first_ms_total = 0;
  size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = quorvel::make_app_list_cache_state();  // no label known yet
    state.ResumeTiming();
    auto app = std::make_shared<FirstPartialList>(Clock::now());
    auto result = quorvel::load_device_apps(cache, app.get(), serial, true, true, quorvel::default_app_list_env());
    if (!result) {
      state.SkipWithError(result.error().c_str());
      break;
    }
    rows = result->size();
    first_ms_total += app->first_ms();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["first_partial_list_ms"] = first_ms_total / static_cast<double>(state.iterations());
}

void BM_ColdLoadWithLabels(benchmark::State& state) { cold_load(state); }

void BM_ColdLoadWithLabelsOnPath(benchmark::State& state) {
  quorvel::bench::WorkIn no_platform_tools(setup().empty_folder);
  cold_load(state);
}

// Sent events go nowhere: nobody looks at this road's partial lists.
class NoWindow : public quorvel::AppHandle {
 public:
  void emit(const std::string&, const std::string&) override {}
  std::optional<fs::path> resource_folder() const override { return std::nullopt; }
};

void BM_FirstRefreshAndLoadOnPath(benchmark::State& state) {
  quorvel::bench::WorkIn no_platform_tools(setup().empty_folder);
  const std::string serial = setup().serial;
  size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const quorvel::DashboardState dashboard = quorvel::make_dashboard_state();
    const quorvel::AppListCacheState cache = quorvel::make_app_list_cache_state();  // no label known yet
    const quorvel::RefreshFollowUp prefetch = [cache](quorvel::AppHandlePtr app, quorvel::DashboardSnapshot snapshot) {
      quorvel::prefetch_app_lists(std::move(app), cache, std::move(snapshot));
    };
    state.ResumeTiming();
    dashboard.refreshing->store(true);
    quorvel::run_dashboard_refresh(std::make_shared<NoWindow>(), dashboard, prefetch);
    // The prefetch marks the serial before its thread starts, and the thread
    // clears the mark once both lists are stored; a short poll of the mark
    // costs the load nothing it would notice.
    const auto deadline = Clock::now() + std::chrono::minutes(30);
    while (quorvel::is_app_list_loading(cache, serial) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const quorvel::CachedAppLists lists = quorvel::get_cached_app_lists(cache, serial);
    if (!lists.user || !lists.system) {
      state.SkipWithError("the first refresh did not start a load that stored both lists");
      break;
    }
    rows = lists.user->size() + lists.system->size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_BareAdbAndAaptRuns)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ColdLoadWithLabels)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ColdLoadWithLabelsOnPath)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FirstRefreshAndLoadOnPath)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> storage;
  std::vector<char*> args;
  int count = quorvel::bench::with_interleaved_repetitions(argc, argv, 3, storage, args);
  // --profile=NAME is ours; the others are Google Benchmark's.
  const std::string flag = "--profile=";
  for (int i = 1; i < count;) {
    if (std::string(args[i]).rfind(flag, 0) == 0) {
      profile() = std::string(args[i]).substr(flag.size());
      args.erase(args.begin() + i);
      --count;
    } else {
      ++i;
    }
  }
  return quorvel::bench::run_and_print_ratios(
      count, args.data(),
      {{"BM_BareAdbAndAaptRuns", "BM_ColdLoadWithLabels",
        "cold app-list load with labels / bare adb and aapt runs (nearby platform-tools)", "1.20"},
       {"BM_BareAdbAndAaptRuns", "BM_ColdLoadWithLabelsOnPath",
        "cold app-list load with labels / bare adb and aapt runs (adb on PATH)", "1.20"}});
}
