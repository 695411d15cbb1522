// A push of 2,000 small files into one folder of a (fake) device, the whole
// command with its clash check, against the same 2,000 `adb push` runs
// without any check. Prints the ratio (goal: 1.05 or less: the check costs a
// few device runs, not one per item).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "device_bridge/adb.h"
#include "file_manager/file_transfers.h"
#include "packaged_adb.h"
#include "ratio_main.h"
#include "support/env_scope.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

namespace {

using quorvel::testing::FakeDevices;

constexpr const char* kFolder = "/sdcard/DCIM/Batch";
constexpr size_t kItems = 2000;

// One fake Pixel with the folder, behind a packaged adb, and the files.
struct Setup {
  quorvel::testing::TempDir dir;
  std::unique_ptr<FakeDevices> devices;
  quorvel::testing::IsolatedAdbEnvironment isolated{"/usr/bin"};
  std::string serial;
  std::vector<std::string> items;
  std::optional<quorvel::bench::PackagedAdb> adb;
  Setup() {
    devices = FakeDevices::start({"pixel"});
    serial = devices->devices().at(0).serial;
    std::filesystem::create_directories(devices->devices().at(0).root / "storage/emulated/0/DCIM/Batch");
    for (size_t i = 0; i < kItems; ++i) {
      const std::filesystem::path file = dir / "photos" / ("IMG_20240101_" + std::to_string(120000 + i) + "_789.jpg");
      quorvel::testing::write_file(file, "photo " + std::to_string(i));
      items.push_back(file.string());
    }
    adb.emplace(*devices, isolated.env(), dir.path());
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

void BM_BarePushes(benchmark::State& state) {
  const Setup& s = setup();
  for (auto _ : state) {
    for (const std::string& item : s.items) {
      if (!quorvel::run_adb_changing_device(s.serial, {"push", item, kFolder}).ok()) {
        state.SkipWithError("push failed");
        return;
      }
    }
  }
}

void BM_PushDevicePaths(benchmark::State& state) {
  const Setup& s = setup();
  for (auto _ : state) {
    if (!quorvel::push_device_paths(s.serial, s.items, kFolder).ok()) {
      state.SkipWithError("push failed");
      return;
    }
  }
}

BENCHMARK(BM_BarePushes)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PushDevicePaths)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return quorvel::bench::run_and_print_ratio(argc, argv, "BM_BarePushes", "BM_PushDevicePaths",
                                             "2,000-item push / its 2,000 bare adb pushes", "1.05");
}
