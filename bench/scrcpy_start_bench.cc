// The cost of start_scrcpy (search, command line, PATH, spawn, status and
// event) until the client runs, against a bare posix_spawn of the same fake
// client. "Runs" is the moment the client has written its first line: both
// sides block on a FIFO the fake writes its start record into. Stopping is
// outside the timing. Prints the ratio; the goal is 1.10 or less.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "mirroring/scrcpy_process.h"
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

// The fake client in a packaged install's resource folder, and the FIFO it
// reports to. Both ends stay open here: the fake's open never blocks, and a
// read waits for a line instead of seeing the end of a writer-less FIFO.
struct Setup {
  quorvel::testing::TempDir dir;
  quorvel::testing::EnvScope env;
  fs::path program = dir / "res" / "scrcpy" / "scrcpy";
  fs::path fifo = dir / "record.fifo";
  int reader = -1;
  int keep_open = -1;
  QuietAppHandle app{dir / "res"};
  quorvel::ScrcpyState state = quorvel::make_scrcpy_state();

  Setup() {
    fs::create_directories(program.parent_path());
    fs::copy_file(FAKE_SCRCPY, program);
    ::mkfifo(fifo.c_str(), 0600);
    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    keep_open = ::open(fifo.c_str(), O_WRONLY);
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    env.set("FAKE_SCRCPY_RECORD", fifo.string());
    env.set("PATH", "/usr/bin:/bin");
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

  // Blocks until a client has written its start record.
  bool wait_running() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(reader, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      if (buffer[got - 1] == '\n') return true;
    }
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

void BM_BareSpawnUntilRunning(benchmark::State& state) {
  Setup& s = setup();
  const std::string program = s.program.string();
  for (auto _ : state) {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-s"), const_cast<char*>("emulator-5554"),
                    nullptr};
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0 || !s.wait_running()) {
      state.SkipWithError("the fake client did not start");
      break;
    }
    state.PauseTiming();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    s.drain();
    state.ResumeTiming();
  }
}

void BM_StartScrcpyUntilRunning(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    auto started = quorvel::start_scrcpy("emulator-5554", std::nullopt, s.app, s.state);
    if (!started.ok() || !s.wait_running()) {
      state.SkipWithError(started.ok() ? "the fake client did not start" : started.error().c_str());
      break;
    }
    state.PauseTiming();
    (void)quorvel::stop_scrcpy(s.app, s.state);
    s.drain();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_BareSpawnUntilRunning)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_StartScrcpyUntilRunning)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  return quorvel::bench::run_and_print_ratio(argc, argv, "BM_BareSpawnUntilRunning", "BM_StartScrcpyUntilRunning",
                                             "start_scrcpy / bare posix_spawn, until the client runs", "1.10");
}
