// The cost of start_scrcpy (search, command line, PATH, spawn, status and
// event) until the client runs, against a bare posix_spawn of the same fake
// client. "Runs" is the moment the client has written its first line: both
// sides block on a FIFO the fake writes its start record into. Stopping is
// outside the timing (manual time). A process start costs milliseconds and
// the machine's load drifts over a run, so by default the two benchmarks run
// in five interleaved repetitions and their means are compared. Two installs:
// the client in the resource folder, and the client found on PATH, where the
// "scrcpy --version" probe runs before each start. Prints a ratio for each;
// the goal is 1.10 or less.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mirroring/scrcpy_process.h"
#include "packaged_adb.h"
#include "ratio_main.h"
#include "support/env_scope.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class QuietAppHandle : public quorvel::AppHandle {
 public:
  explicit QuietAppHandle(fs::path resources) : resources_(std::move(resources)) {}
  void emit(const std::string&, const std::string&) override {}
  std::optional<fs::path> resource_folder() const override { return resources_; }

 private:
  fs::path resources_;
};

// The fake client in a packaged install's resource folder and, apart, in a
// folder on PATH; and the FIFO it reports to. Both ends stay open here: the fake's open never blocks, and a
// read waits for a line instead of seeing the end of a writer-less FIFO.
struct Setup {
  quorvel::testing::TempDir dir;
  quorvel::testing::EnvScope env;
  fs::path program = dir / "res" / "scrcpy" / "scrcpy";
  fs::path path_folder = dir / "bin";
  fs::path empty_folder = dir / "empty";
  fs::path fifo = dir / "record.fifo";
  int reader = -1;
  int keep_open = -1;
  QuietAppHandle app{dir / "res"};
  // A resource folder without the client: it is looked up on PATH.
  QuietAppHandle app_without_client{empty_folder};
  quorvel::ScrcpyState state = quorvel::make_scrcpy_state();

  Setup() {
    fs::create_directories(program.parent_path());
    fs::copy_file(FAKE_SCRCPY, program);
    fs::create_directories(path_folder);
    fs::create_directories(empty_folder);
    fs::copy_file(FAKE_SCRCPY, path_folder / "scrcpy");
    ::mkfifo(fifo.c_str(), 0600);
    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    keep_open = ::open(fifo.c_str(), O_WRONLY);
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    env.set("FAKE_SCRCPY_RECORD", fifo.string());
    env.set("PATH", path_folder.string() + ":/usr/bin:/bin");
  }

  // Drops what an ended client wrote last (its "terminated" record).
  void drain() {
    const int flags = ::fcntl(reader, F_GETFL);
    ::fcntl(reader, F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    while (::read(reader, buffer, sizeof buffer) > 0) {
    }
    ::fcntl(reader, F_SETFL, flags);
  }

  // Blocks until a client has written its start record (a probe's version
  // record may come before it).
  bool wait_running() {
    std::string lines;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(reader, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      lines.append(buffer, static_cast<size_t>(got));
      if (lines.back() == '\n' && lines.find("\"started\"") != std::string::npos) return true;
    }
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_BareSpawnUntilRunning(benchmark::State& state) {
  Setup& s = setup();
  const std::string program = s.program.string();
  for (auto _ : state) {
    const auto start = Clock::now();
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-s"), const_cast<char*>("emulator-5554"),
                    nullptr};
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0 || !s.wait_running()) {
      state.SkipWithError("the fake client did not start");
      break;
    }
    state.SetIterationTime(seconds_since(start));
    // Stopped as stop_scrcpy stops the client (SIGTERM, then a poll every
    // 5 ms): what a loop does between two starts shows in the next start.
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    s.drain();
  }
}

void start_until_running(benchmark::State& state, QuietAppHandle& app) {
  Setup& s = setup();
  for (auto _ : state) {
    const auto start = Clock::now();
    auto started = quorvel::start_scrcpy("emulator-5554", std::nullopt, app, s.state);
    if (!started.ok() || !s.wait_running()) {
      state.SkipWithError(started.ok() ? "the fake client did not start" : started.error().c_str());
      break;
    }
    state.SetIterationTime(seconds_since(start));
    (void)quorvel::stop_scrcpy(app, s.state);
    s.drain();
  }
}

void BM_StartScrcpyUntilRunning(benchmark::State& state) { start_until_running(state, setup().app); }

// In a working folder without a scrcpy folder either.
void BM_StartScrcpyOnPathUntilRunning(benchmark::State& state) {
  quorvel::bench::WorkIn no_client_folder(setup().empty_folder);
  start_until_running(state, setup().app_without_client);
}

BENCHMARK(BM_BareSpawnUntilRunning)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseManualTime();
BENCHMARK(BM_StartScrcpyUntilRunning)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseManualTime();
BENCHMARK(BM_StartScrcpyOnPathUntilRunning)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> storage;
  std::vector<char*> args;
  const int count = quorvel::bench::with_interleaved_repetitions(argc, argv, 5, storage, args);
  return quorvel::bench::run_and_print_ratios(
      count, args.data(),
      {{"BM_BareSpawnUntilRunning", "BM_StartScrcpyUntilRunning",
        "start_scrcpy / bare posix_spawn, until the client runs (resource folder)", "1.10"},
       {"BM_BareSpawnUntilRunning", "BM_StartScrcpyOnPathUntilRunning",
        "start_scrcpy / bare posix_spawn, until the client runs (client on PATH)", "1.10"}});
}
