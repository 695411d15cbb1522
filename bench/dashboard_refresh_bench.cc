// The cost of one dashboard refresh of a ready (fake) device against the
// same eleven adb runs made back to back by bare posix_spawns. Prints the
// ratio; the goal is 1.10 or less: the collection adds little beyond its adb
// runs. The first refresh also starts the background load of the device's
// app lists (the prefetch); that refresh and the load run before the timing,
// so the timed refreshes find the lists cached, as every later refresh of
// the program does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_manager/app_list_cache.h"
#include "bare_spawn.h"
#include "device_bridge/adb.h"
#include "device_bridge/dashboard_state.h"
#include "packaged_adb.h"
#include "ratio_main.h"
#include "support/env_scope.h"
#include "support/fake_devices.h"
#include "support/recording_app_handle.h"
#include "support/temp_dir.h"

namespace {

using quorvel::testing::FakeDevices;

// One fake Pixel behind a packaged adb.
struct Setup {
  quorvel::testing::TempDir dir;
  std::unique_ptr<FakeDevices> devices = FakeDevices::start({"pixel"});
  quorvel::testing::IsolatedAdbEnvironment isolated{"/usr/bin"};
  std::string serial = devices->devices().at(0).serial;
  quorvel::bench::PackagedAdb adb{*devices, isolated.env(), dir.path()};
};

Setup& setup() {
  static Setup instance;
  return instance;
}

void BM_ElevenAdbRuns(benchmark::State& state) {
  const std::string serial = setup().serial;
  const std::string adb = "/usr/bin/adb";
  const std::vector<std::vector<std::string>> runs = {
      {adb, "version"},
      {adb, "devices", "-l"},
      {adb, "-s", serial, "shell", "getprop"},
      {adb, "-s", serial, "shell", "dumpsys", "battery"},
      {adb, "-s", serial, "shell", "cat", "/proc/meminfo"},
      {adb, "-s", serial, "shell", "df", "-k", "/data"},
      {adb, "-s", serial, "shell", "wm", "size"},
      {adb, "-s", serial, "shell", "wm", "density"},
      {adb, "-s", serial, "shell", "ip", "-4", "addr", "show", "wlan0"},
      {adb, "-s", serial, "shell", "uname", "-r"},
      {adb, "-s", serial, "shell", "cat", "/proc/uptime"}};
  for (auto _ : state) {
    for (const auto& argv : runs) {
      std::string out;
      if (!quorvel::bench::bare_run(argv, &out)) state.SkipWithError(("adb failed: " + out).c_str());
      benchmark::DoNotOptimize(out);
    }
  }
}

// Until the prefetch that a refresh starts has stored both app lists.
bool wait_for_cached_lists(const quorvel::AppListCacheState& cache, const std::string& serial) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (std::chrono::steady_clock::now() < deadline) {
    const quorvel::CachedAppLists lists = quorvel::get_cached_app_lists(cache, serial);
    if (lists.user && lists.system && !quorvel::is_app_list_loading(cache, serial)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void BM_DashboardRefresh(benchmark::State& state) {
  setup();
  const quorvel::DashboardState dashboard = quorvel::make_dashboard_state();
  const quorvel::AppListCacheState cache = quorvel::make_app_list_cache_state();
  const quorvel::RefreshFollowUp prefetch = [cache](quorvel::AppHandlePtr app, quorvel::DashboardSnapshot snapshot) {
    quorvel::prefetch_app_lists(std::move(app), cache, std::move(snapshot));
  };
  auto app = std::make_shared<quorvel::testing::RecordingAppHandle>();
  dashboard.refreshing->store(true);
  quorvel::run_dashboard_refresh(app, dashboard, prefetch);
  if (!wait_for_cached_lists(cache, setup().serial)) {
    state.SkipWithError("the first refresh's app-list load did not end");
    return;
  }
  for (auto _ : state) {
    dashboard.refreshing->store(true);
    quorvel::run_dashboard_refresh(app, dashboard, prefetch);
  }
  if (quorvel::get_device_dashboard(dashboard).selected_device.state != "online") state.SkipWithError("not ready");
}

BENCHMARK(BM_ElevenAdbRuns)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_DashboardRefresh)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return quorvel::bench::run_and_print_ratio(argc, argv, "BM_ElevenAdbRuns", "BM_DashboardRefresh",
                                             "dashboard refresh / its eleven adb runs by bare posix_spawn", "1.10");
}
