// The cost of one run_adb call (search, start, capture, decode) against a
// bare posix_spawn + wait of the same small program, in the two installs:
// adb in a nearby platform-tools folder (no probe), and adb found on PATH,
// where the "adb version" probe runs before every call. Prints a ratio for
// each; the goal is 1.05 or less.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "device_bridge/adb.h"
#include "packaged_adb.h"
#include "ratio_main.h"
#include "support/env_scope.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A nearby platform-tools folder under the working folder, so that run_adb
// finds the program without the PATH probe, as it does in a packaged install;
// and the same program alone in a folder on PATH, with an empty working folder.
struct Setup {
  quorvel::testing::TempDir dir;
  quorvel::testing::EnvScope env;
  fs::path adb = dir / "resources" / "platform-tools" / "adb";
  fs::path path_folder = dir / "bin";
  fs::path empty_folder = dir / "empty";
  fs::path old_cwd = fs::current_path();
  Setup() {
    quorvel::testing::write_executable(adb, "#!/bin/sh\necho ok\n");
    quorvel::testing::write_executable(path_folder / "adb", "#!/bin/sh\necho ok\n");
    fs::create_directories(empty_folder);
    env.set("PATH", path_folder.string() + ":/usr/bin:/bin");
    fs::current_path(dir.path());
  }
  ~Setup() { fs::current_path(old_cwd); }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

void BM_BarePosixSpawn(benchmark::State& state) {
  const std::string program = setup().adb.string();
  for (auto _ : state) {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("devices"), nullptr};
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

void BM_RunAdb(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    auto result = quorvel::run_adb({"devices"});
    if (!result.ok()) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
}

void BM_RunAdbOnPath(benchmark::State& state) {
  quorvel::bench::WorkIn no_platform_tools(setup().empty_folder);
  for (auto _ : state) {
    auto result = quorvel::run_adb({"devices"});
    if (!result.ok()) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
}

BENCHMARK(BM_BarePosixSpawn)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_RunAdb)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_RunAdbOnPath)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  return quorvel::bench::run_and_print_ratios(
      argc, argv,
      {{"BM_BarePosixSpawn", "BM_RunAdb", "run_adb / bare posix_spawn (nearby platform-tools)", "1.05"},
       {"BM_BarePosixSpawn", "BM_RunAdbOnPath", "run_adb / bare posix_spawn (adb on PATH)", "1.05"}});
}
