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
#include <system_error>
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
// Added by the Windows start itself, never part of a request.
inline constexpr std::uint32_t kUnicodeEnvironment = 0x00000400;   // CREATE_UNICODE_ENVIRONMENT
inline constexpr std::uint32_t kBelowNormalPriority = 0x00004000;  // BELOW_NORMAL_PRIORITY_CLASS
}  // namespace creation_flags

// What the program's end does to a short-lived child (see end_running_children).
enum class AtProgramEnd {
  // Ended with the program: it works for the program alone (a lookup, a read,
  // a copy into a staging name that the end removes anyway).
  kEnd,
  // Left to run to its end, and it may outlive the program: it changes
  // something that is the user's (a push over a device file, an install, a
  // delete), and cut short it would leave that half done or lost.
  kRunToItsEnd,
};

// How the child shares the processors with the user's own requests.
enum class ChildPriority {
  kNormal,
  // Work the user did not ask for just now (the app list's label reads):
  // below normal (nice +10 on POSIX, BELOW_NORMAL_PRIORITY_CLASS on
  // Windows), so that what the user asks meanwhile is served first. The child
  // has it from its first instruction. A short-lived one also waits to start
  // while a request of the user's is under way (see user_requests.h).
  kBelowNormal,
};

struct ProcessRequest {
  // A path, or a bare name looked up on PATH by the platform's program search.
  std::string program;
  std::vector<std::string> args;
  std::uint32_t creation_flags = creation_flags::kNone;
  // Variables set (or replaced) in the child; everything else is inherited.
  std::vector<std::pair<std::string, std::string>> env_overrides;
  // Empty: the child inherits our working folder.
  std::string working_dir;
  // Read by run_captured and run_discarding_output only.
  AtProgramEnd at_program_end = AtProgramEnd::kEnd;
  ChildPriority priority = ChildPriority::kNormal;
};

// While one lives, every child the thread starts runs below normal priority,
// whatever its request says: for background work whose children are started
// deep in shared helpers (the adb runners) that cannot know it. Scopes nest.
class BelowNormalChildren {
 public:
  BelowNormalChildren();
  ~BelowNormalChildren();
  BelowNormalChildren(const BelowNormalChildren&) = delete;
  BelowNormalChildren& operator=(const BelowNormalChildren&) = delete;
};

// The request's priority, lowered on a thread inside BelowNormalChildren.
ChildPriority effective_priority(const ProcessRequest& request);

// The creation flags the Windows start passes to the system for the request
// on this thread: the request's own, the UTF-16 environment block, and the
// below-normal priority class when effective_priority says so.
std::uint32_t windows_creation_flags(const ProcessRequest& request);

struct ProcessOutput {
  // The exit code; a child ended by a signal reports 128 + signal number
  // (never 0), and signal_number is set.
  int exit_code = 0;
  int signal_number = 0;
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
  bool success() const { return exit_code == 0 && signal_number == 0; }
};

// Refuses a request whose program, arguments, environment or working folder
// hold a NUL character, which the system would silently cut there. Every
// start below makes this check first: no child is started for such a request.
Result<void> check_process_request(const ProcessRequest& request);

// Starts the program, reads standard output and standard error together to
// their end (no deadlock whatever the child writes), waits for it to end.
//
// This and run_discarding_output start short-lived children: each runs as the
// leader of a process group of its own (on POSIX). One whose request says
// AtProgramEnd::kEnd is known to end_running_children until it has ended, so
// that nothing the program started for a lookup or a copy outlives it. One
// that says kRunToItsEnd is left alone by the end; on POSIX its output is
// captured in memory files rather than pipes, so that our end cannot break
// its writes (a write to a pipe without a reader kills the writer).
Result<ProcessOutput> run_captured(const ProcessRequest& request);

// Like run_captured but discards both streams: only the exit status is read.
Result<int> run_discarding_output(const ProcessRequest& request);

// Like run_discarding_output, but a child still running after `limit` is
// killed (on POSIX with its process group) and reaped, and the run fails
// with kTimedOutText.
Result<int> run_discarding_output_within(const ProcessRequest& request, std::chrono::milliseconds limit);

inline constexpr const char* kTimedOutText = "the program did not end in time";

// An availability probe: starts the program (a bare name goes through the
// platform's program search) without a console window, like every other
// child (the windowed program has no console, so a console program started
// without the flag would open one of its own for every probe), discards its
// output and answers whether it started and exited with 0 (within `limit`,
// when given: a program that hangs counts as unavailable).
inline bool probe_exits_zero(const std::string& program, std::vector<std::string> args,
                             std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  ProcessRequest probe;
  probe.program = program;
  probe.args = std::move(args);
  probe.creation_flags = creation_flags::kNoWindow;
  Result<int> exit_code = limit ? run_discarding_output_within(probe, *limit) : run_discarding_output(probe);
  return exit_code.ok() && *exit_code == 0;
}

// Starts the program and does not wait for it. Its standard streams go to the
// null device. It leaves no zombie behind when it ends.
Result<void> start_detached(const ProcessRequest& request);

// For the program's end: no short-lived child starts any more (a start fails
// with kProgramEndingText), the running ones that end with the program are
// asked to end (SIGTERM to their process groups; on Windows they are
// terminated), and those still running after `grace` are killed. Returns
// once none of them is left, or a second after the kill. Children started
// with AtProgramEnd::kRunToItsEnd go on to their end.
void end_running_children(std::chrono::milliseconds grace);

inline constexpr const char* kProgramEndingText = "the program is ending";

// A long-running child (the mirroring client): poll, kill, wait. On POSIX it
// leads a process group of its own, and terminate, kill and end reach every
// process of that group and the child itself wherever it went, so a launcher
// script and the client it started end together; end also follows every
// process the child started that left the group (job control, setsid,
// setpgid), and never signals our own group. On Windows the process itself is
// terminated.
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
  // Ends the child and waits for it: terminate(), then kill() when anything of
  // it still runs after `grace`. Failures of either request are ignored, and
  // the wait always ends, since nothing survives kill().
  virtual void end(std::chrono::milliseconds grace) = 0;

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

// See ChildProcess::end.
inline void end_child(ChildProcess& child, std::chrono::milliseconds grace) { child.end(grace); }

// Starts a child whose standard streams go to the null device.
Result<std::unique_ptr<ChildProcess>> spawn_child(const ProcessRequest& request);

// The text of the system's message for an error number.
std::string os_error_text(int code);

// "{system message} (os error N)", the form every system error is reported in.
inline std::string os_error_message(int code) {
  return os_error_text(code) + " (os error " + std::to_string(code) + ")";
}

// The same form for an error of the filesystem library, in the error's own
// category (the generic errno one or the system's).
inline std::string filesystem_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace quorvel
