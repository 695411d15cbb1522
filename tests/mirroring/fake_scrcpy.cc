// A stand-in for the mirroring client, for tests and the end-to-end run. It
// is built as `scrcpy` into <build>/tests/mirroring/fake-scrcpy/ (point
// SCRCPY_PATH at it, or copy it where the search looks).
//
//   scrcpy --version   prints a version line and exits with
//                      $FAKE_SCRCPY_VERSION_EXIT (default 0).
//   scrcpy <args…>     records its start, then stays up until it is ended.
//
// Environment:
//   FAKE_SCRCPY_RECORD         file that gets one JSON object a line appended:
//                              {"event":"started","pid":N,"args":[…],"cwd":"…","path":"…"}
//                              {"event":"version","pid":N}
//                              {"event":"terminated","pid":N}  (on SIGTERM)
//                              {"event":"exited","pid":N}      (by itself)
//   FAKE_SCRCPY_EXIT_AFTER_MS  end by itself after this many milliseconds
//   FAKE_SCRCPY_EXIT_CODE      the exit code then (default 0)
//   FAKE_SCRCPY_IGNORE_TERM    "1": record SIGTERM but stay up (only SIGKILL ends it)
//   FAKE_SCRCPY_GROUP          "own": leave the process group it was started
//                              in for a new one of its own (setpgid(0, 0));
//                              "parent": move into its parent's group. Done
//                              before the start is recorded.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

int env_int(const char* name, int fallback) {
  auto value = env(name);
  return value ? std::atoi(value->c_str()) : fallback;
}

// One write with O_APPEND, so lines of several fakes never interleave.
void record(nlohmann::json entry) {
  auto file = env("FAKE_SCRCPY_RECORD");
  if (!file) return;
  entry["pid"] = static_cast<long>(::getpid());
  const std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    record({{"event", "version"}});
    std::puts("scrcpy 0.0-fake <https://example.invalid>");
    return env_int("FAKE_SCRCPY_VERSION_EXIT", 0);
  }

  // SIGTERM is taken with sigtimedwait, so it is blocked before anything else.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, nullptr);

  if (auto group = env("FAKE_SCRCPY_GROUP")) {
    if (*group == "own") ::setpgid(0, 0);
    if (*group == "parent") ::setpgid(0, ::getpgid(::getppid()));
  }

  nlohmann::json args = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  char cwd[4096];
  record({{"event", "started"},
          {"args", args},
          {"cwd", ::getcwd(cwd, sizeof cwd) ? cwd : ""},
          {"path", env("PATH").value_or("")}});

  const int exit_after = env_int("FAKE_SCRCPY_EXIT_AFTER_MS", -1);
  const bool ignore_term = env("FAKE_SCRCPY_IGNORE_TERM") == "1";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(exit_after);
  for (;;) {
    timespec wait{3600, 0};
    if (exit_after >= 0) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) {
        record({{"event", "exited"}});
        return env_int("FAKE_SCRCPY_EXIT_CODE", 0);
      }
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    }
    if (sigtimedwait(&term, nullptr, &wait) == SIGTERM) {
      record({{"event", "terminated"}});
      if (!ignore_term) return 0;
    }
  }
}
