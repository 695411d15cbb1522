// Starting child processes. One header; the POSIX half is process-posix.cc,
// the Windows half process-win32.cc.
//
// A program is started from an argument vector, never through a shell.
// Standard input is the null device. Errors come back as values whose text is
// "{system message} (os error N)", or exactly "program not found" when the
// program search finds no file for a bare name.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace quorvel {

// Windows process-creation flags. They are part of every start request; the
// POSIX half has no consoles and ignores them.
namespace creation_flags {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kNewConsole = 0x00000010;    // CREATE_NEW_CONSOLE: the terminal
inline constexpr std::uint32_t kNoWindow = 0x08000000;      // CREATE_NO_WINDOW: adb, aapt, scrcpy
}  // namespace creation_flags

struct ProcessRequest {
  // A path, or a bare name looked up on PATH by the platform's program search.
  std::string program;
  std::vector<std::string> args;
  std::uint32_t creation_flags = creation_flags::kNone;
  // Variables set (or replaced) in the child; everything else is inherited.
  std::vector<std::pair<std::string, std::string>> env_overrides;
  // Empty: the child inherits our working folder.
  std::string working_dir;
};

struct ProcessOutput {
  // The exit code; a child ended by a signal reports 128 + signal number
  // (never 0), and signal_number is set.
  int exit_code = 0;
  int signal_number = 0;
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
  bool success() const { return exit_code == 0 && signal_number == 0; }
};

// Starts the program, reads standard output and standard error together to
// their end (no deadlock whatever the child writes), waits for it to end.
Result<ProcessOutput> run_captured(const ProcessRequest& request);

// Like run_captured but discards both streams: only the exit status is read.
Result<int> run_discarding_output(const ProcessRequest& request);

// Starts the program and does not wait for it. Its standard streams go to the
// null device. It leaves no zombie behind when it ends.
Result<void> start_detached(const ProcessRequest& request);

// A long-running child (the mirroring client): poll, kill, wait.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // The exit code once it has ended; none while it runs. After it reported an
  // end the handle stays ended.
  virtual std::optional<int> try_wait() = 0;
  // Ends the child at once. Safe to call after it has ended.
  virtual Result<void> kill() = 0;
  // Asks the child to end: on POSIX SIGTERM, which lets it clean up first
  // (the mirroring client restores the device's settings); on Windows the
  // same as kill(). Safe to call after it has ended.
  virtual Result<void> terminate() = 0;
  // Waits for the end and returns the exit code.
  virtual int wait() = 0;
  virtual std::int64_t pid() const = 0;

  // Waits at most `limit` for the end; the exit code, or none while it runs.
  std::optional<int> wait_for(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto code = try_wait()) return code;
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

// Ends the child and waits for it: terminate(), then kill() when it is still
// running after `grace`. Failures of either request are ignored, and the wait
// always ends, since nothing survives kill().
inline void end_child(ChildProcess& child, std::chrono::milliseconds grace) {
  (void)child.terminate();
  if (!child.wait_for(grace)) (void)child.kill();
  child.wait();
}

// Starts a child whose standard streams go to the null device.
Result<std::unique_ptr<ChildProcess>> spawn_child(const ProcessRequest& request);

// The text of the system's message for an error number.
std::string os_error_text(int code);

// "{system message} (os error N)", the form every system error is reported in.
inline std::string os_error_message(int code) {
  return os_error_text(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace quorvel
