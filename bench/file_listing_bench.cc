// The listing of a 10,000-entry folder of a (fake) device, up to the JSON
// text the page receives, against the same list script run through adb by a
// bare posix_spawn that only reads the answer. Prints the ratio (goal: 1.05
// or less: the command adds little beyond its one adb run) and the rate of
// parsing, sorting and writing the answer as JSON text in entries per second
// (goal: 500,000 or more; the names are Chinese, so every name takes the
// Unicode lower-casing). BM_ParseListing shows the parse and sort alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "device_bridge/adb.h"
#include "file_manager/device_scripts.h"
#include "file_manager/file_listing.h"
#include "file_manager/file_records.h"
#include "file_manager/listing_parser.h"
#include "packaged_adb.h"
#include "ratio_main.h"
#include "support/env_scope.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using quorvel::testing::FakeDevices;

constexpr const char* kFolder = "/sdcard/Big";
constexpr size_t kEntries = 10000;

// One fake Pixel with the folder, behind a packaged adb.
struct Setup {
  quorvel::testing::TempDir dir;
  std::unique_ptr<FakeDevices> devices;
  quorvel::testing::IsolatedAdbEnvironment isolated{"/usr/bin"};
  std::string serial;
  std::optional<quorvel::bench::PackagedAdb> adb;
  Setup() {
    const std::string profile = quorvel::testing::write_profile(
        dir, "big", R"({"extends": "pixel", "generate": {"files": 10000, "files_folder": "/sdcard/Big"}})");
    devices = FakeDevices::start({profile});
    serial = devices->devices().at(0).serial;
    adb.emplace(*devices, isolated.env(), dir.path());
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

// adb -s <serial> shell <script>, its output read to the end, nothing else.
size_t bare_script_run(const std::string& serial, const std::string& script) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  char* argv[] = {const_cast<char*>("/usr/bin/adb"), const_cast<char*>("-s"), const_cast<char*>(serial.c_str()),
                  const_cast<char*>("shell"), const_cast<char*>(script.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/usr/bin/adb", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  size_t total = 0;
  char buffer[65536];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) total += static_cast<size_t>(got);
  close(pipe_fds[0]);
  if (spawned == 0) waitpid(pid, nullptr, 0);
  return total;
}

void BM_BareListScript(benchmark::State& state) {
  const std::string serial = setup().serial;
  const std::string script = quorvel::list_script(kFolder);
  for (auto _ : state) {
    if (bare_script_run(serial, script) == 0) state.SkipWithError("no answer");
  }
}

void BM_ListDeviceFiles(benchmark::State& state) {
  const std::string serial = setup().serial;
  for (auto _ : state) {
    auto listing = quorvel::list_device_files(serial, kFolder);
    if (!listing.ok() || listing->entries.size() != kEntries) {
      state.SkipWithError("listing failed");
      break;
    }
    std::string text = quorvel::to_json_text(*listing);
    benchmark::DoNotOptimize(text);
  }
}

// The device's answer to the list script, split at its path markers; none
// (and the benchmark skipped) when the device did not answer.
struct ListedAnswer {
  std::string rest;
  std::string folder;
};
std::optional<ListedAnswer> listed_answer(benchmark::State& state) {
  auto answer = quorvel::run_device_shell_bytes(setup().serial, quorvel::list_script(kFolder));
  if (!answer.ok()) {
    state.SkipWithError(answer.error().c_str());
    return std::nullopt;
  }
  const quorvel::PathMarkerSplit split = quorvel::split_path_marker(*answer, kFolder);
  return ListedAnswer{std::string(split.rest), split.path.value_or("")};
}

void BM_ParseListing(benchmark::State& state) {
  const auto listed = listed_answer(state);
  if (!listed) return;
  const std::string& folder = listed->folder;
  for (auto _ : state) {
    auto entries = quorvel::parse_listing(listed->rest, folder);
    if (entries.size() != kEntries) state.SkipWithError("parse lost entries");
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEntries));
}

// What the command does with the answer: parse, sort, JSON text.
void BM_ListingJsonText(benchmark::State& state) {
  const auto listed = listed_answer(state);
  if (!listed) return;
  const std::string& folder = listed->folder;
  for (auto _ : state) {
    quorvel::DirectoryListing listing{folder, quorvel::parse_listing(listed->rest, folder)};
    if (listing.entries.size() != kEntries) state.SkipWithError("parse lost entries");
    std::string text = quorvel::to_json_text(listing);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEntries));
}

BENCHMARK(BM_BareListScript)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(BM_ListDeviceFiles)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(BM_ParseListing)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ListingJsonText)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  return quorvel::bench::run_and_print_ratio(argc, argv, "BM_BareListScript", "BM_ListDeviceFiles",
                                             "10,000-entry listing / bare list script through adb", "1.05",
                                             {{"BM_ListingJsonText", "parse + sort + JSON text", "entries", "500,000"}});
}
