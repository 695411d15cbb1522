// The cost of one dashboard refresh of a ready (fake) device against the
// same eleven adb runs made back to back by a plain loop. Prints the ratio;
// the goal is 1.10 or less: the collection adds little beyond its adb runs.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "app_manager/app_list_cache.h"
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
  const std::vector<std::vector<std::string>> reads = {
      {"shell", "getprop"}, {"shell", "dumpsys", "battery"}, {"shell", "cat", "/proc/meminfo"},
      {"shell", "df", "-k", "/data"}, {"shell", "wm", "size"}, {"shell", "wm", "density"},
      {"shell", "ip", "-4", "addr", "show", "wlan0"}, {"shell", "uname", "-r"}, {"shell", "cat", "/proc/uptime"}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorvel::run_adb({"version"}));
    auto listing = quorvel::run_adb({"devices", "-l"});
    if (!listing.ok()) state.SkipWithError(listing.error().c_str());
    for (const auto& args : reads) benchmark::DoNotOptimize(quorvel::run_adb_for_serial(serial, args));
  }
}

void BM_DashboardRefresh(benchmark::State& state) {
  setup();
  const quorvel::DashboardState dashboard = quorvel::make_dashboard_state();
  const quorvel::AppListCacheState cache = quorvel::make_app_list_cache_state();
  const quorvel::RefreshFollowUp prefetch = [cache](quorvel::AppHandlePtr app, quorvel::DashboardSnapshot snapshot) {
    quorvel::prefetch_app_lists(std::move(app), cache, std::move(snapshot));
  };
  auto app = std::make_shared<quorvel::testing::RecordingAppHandle>();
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
                                             "dashboard refresh / eleven plain adb runs", "1.10");
}
