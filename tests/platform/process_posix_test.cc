// The POSIX process start, driven with small shell scripts.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/process_table.h"
#include "platform/text.h"
#include "platform/user_requests.h"
#include "support/children.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using testing::TempDir;
using testing::write_executable;

Result<ProcessOutput> run_script(const TempDir& dir, const std::string& body, std::vector<std::string> args = {},
                                 AtProgramEnd at_program_end = AtProgramEnd::kEnd) {
  const auto script = dir / "child.sh";
  write_executable(script, "#!/bin/sh\n" + body);
  ProcessRequest request;
  request.program = script.string();
  request.args = std::move(args);
  request.creation_flags = creation_flags::kNoWindow;
  request.at_program_end = at_program_end;
  return run_captured(request);
}

// A child that ends with the program writes into pipes; one that runs to its
// end writes into memory files read after it has ended. Both give the same.
constexpr AtProgramEnd kBothCaptures[] = {AtProgramEnd::kEnd, AtProgramEnd::kRunToItsEnd};

TEST(RunCaptured, CapturesBothStreamsAndTheExitCode) {
  for (AtProgramEnd at_end : kBothCaptures) {
    SCOPED_TRACE(at_end == AtProgramEnd::kEnd ? "pipes" : "memory files");
    TempDir dir;
    Result<ProcessOutput> output = run_script(dir, "printf 'out'; printf 'err' >&2; exit 3\n", {}, at_end);
    ASSERT_TRUE(output.ok()) << output.error();
    EXPECT_EQ(output->out, "out");
    EXPECT_EQ(output->err, "err");
    EXPECT_EQ(output->exit_code, 3);
    EXPECT_FALSE(output->success());
  }
}

TEST(RunCaptured, PassesArgumentsUntouchedWithoutAShell) {
  TempDir dir;
  const std::vector<std::string> args = {"a b", "it's \"quoted\"", "x;echo injected", "$HOME", "中文", ""};
  Result<ProcessOutput> output = run_script(dir, "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n", args);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->out, "[a b][it's \"quoted\"][x;echo injected][$HOME][中文][]");
}

TEST(RunCaptured, StandardInputIsTheNullDevice) {
  TempDir dir;
  Result<ProcessOutput> output = run_script(dir, "cat; echo done\n");
  ASSERT_TRUE(output.ok());
  EXPECT_EQ(output->out, "done\n");
}

TEST(RunCaptured, ReadsMegabytesOnBothStreamsWithoutDeadlock) {
  TempDir dir;
  // Interleaved writes: a reader that drains one stream first would block
  // the child on the other pipe forever.
  for (AtProgramEnd at_end : kBothCaptures) {
    SCOPED_TRACE(at_end == AtProgramEnd::kEnd ? "pipes" : "memory files");
    Result<ProcessOutput> output = run_script(
        dir, "i=0; while [ $i -lt 40 ]; do head -c 65536 /dev/zero; head -c 65536 /dev/zero >&2; i=$((i+1)); done\n",
        {}, at_end);
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->out.size(), 40u * 65536u);
    EXPECT_EQ(output->err.size(), 40u * 65536u);
    EXPECT_TRUE(output->success());
  }
}

TEST(RunCaptured, ASignalDeathIsAFailure) {
  TempDir dir;
  Result<ProcessOutput> output = run_script(dir, "kill -9 $$\n");
  ASSERT_TRUE(output.ok());
  EXPECT_FALSE(output->success());
  EXPECT_EQ(output->signal_number, 9);
  EXPECT_NE(output->exit_code, 0);
}

TEST(RunCaptured, StartFailuresCarryTheSystemText) {
  TempDir dir;
  ProcessRequest missing;
  missing.program = "quorvel-no-such-program-anywhere";
  Result<ProcessOutput> not_found = run_captured(missing);
  ASSERT_FALSE(not_found.ok());
  EXPECT_EQ(not_found.error(), "program not found");

  ProcessRequest missing_path;
  missing_path.program = (dir / "absent").string();
  Result<ProcessOutput> no_file = run_captured(missing_path);
  ASSERT_FALSE(no_file.ok());
  EXPECT_EQ(no_file.error(), "No such file or directory (os error 2)");

  testing::write_file(dir / "plain", "#!/bin/sh\necho hi\n");
  ProcessRequest no_run_bit;
  no_run_bit.program = (dir / "plain").string();
  Result<ProcessOutput> denied = run_captured(no_run_bit);
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error(), "Permission denied (os error 13)");
}

TEST(RunCaptured, EnvironmentOverridesAndWorkingFolder) {
  TempDir dir;
  const auto script = dir / "env.sh";
  write_executable(script, "#!/bin/sh\nprintf '%s|%s' \"$QUORVEL_TEST_VAR\" \"$(pwd)\"\n");
  ProcessRequest request;
  request.program = script.string();
  request.env_overrides = {{"QUORVEL_TEST_VAR", "值 with space"}};
  request.working_dir = dir.path().string();
  Result<ProcessOutput> output = run_captured(request);
  ASSERT_TRUE(output.ok());
  EXPECT_EQ(output->out, "值 with space|" + dir.path().string());
}

// The system reads every text of a request as a C string: one holding a NUL
// would reach the child cut short, so no child is started for it at all.
TEST(StartChecks, ATextHoldingANulStartsNoChild) {
  TempDir dir;
  const auto script = dir / "mark.sh";
  write_executable(script, "#!/bin/sh\ntouch \"$0.ran\"\n");
  const std::string nul("\0", 1);
  struct Case {
    const char* what;
    std::function<void(ProcessRequest&)> spoil;
    std::string error;
  } cases[] = {
      {"program", [&](ProcessRequest& r) { r.program += nul + "x"; },
       "cannot start a program whose name holds a NUL character"},
      {"first argument", [&](ProcessRequest& r) { r.args = {nul, "reboot"}; },
       "cannot start a program: argument 1 holds a NUL character"},
      {"later argument", [&](ProcessRequest& r) { r.args = {"-s", "emulator-5554" + nul + "; x"}; },
       "cannot start a program: argument 2 holds a NUL character"},
      {"variable value", [&](ProcessRequest& r) { r.env_overrides = {{"QUORVEL_V", "a" + nul + "b"}}; },
       "cannot start a program: environment variable QUORVEL_V holds a NUL character"},
      {"variable name", [&](ProcessRequest& r) { r.env_overrides = {{"QUORVEL" + nul + "X", "v"}}; },
       "cannot start a program: environment variable QUORVEL holds a NUL character"},
      {"working folder", [&](ProcessRequest& r) { r.working_dir = dir.path().string() + nul + "/elsewhere"; },
       "cannot start a program: the working folder holds a NUL character"},
  };
  for (const Case& c : cases) {
    ProcessRequest request;
    request.program = script.string();
    c.spoil(request);
    EXPECT_EQ(check_process_request(request).error(), c.error) << c.what;
    EXPECT_EQ(run_captured(request).error(), c.error) << c.what;
    EXPECT_EQ(run_discarding_output(request).error(), c.error) << c.what;
    EXPECT_EQ(start_detached(request).error(), c.error) << c.what;
    EXPECT_EQ(spawn_child(request).error(), c.error) << c.what;
  }
  ASSERT_TRUE(testing::wait_until_no_child_runs());  // a child started anyway has run by now
  EXPECT_FALSE(std::filesystem::exists(script.string() + ".ran"));

  ProcessRequest clean;
  clean.program = script.string();
  clean.args = {"", "中文"};
  ASSERT_TRUE(run_captured(clean).ok());
  EXPECT_TRUE(std::filesystem::exists(script.string() + ".ran"));
}

// Children started at the same moment by different threads must not hold
// each other's pipes: each child sees only its three standard descriptors.
TEST(RunCaptured, PipesAreNotInheritedAcrossConcurrentStarts) {
  TempDir dir;
  const auto script = dir / "fds.sh";
  write_executable(script, "#!/bin/sh\nls /proc/self/fd | wc -l\n");
  // The baseline: what a child started alone sees (descriptors our own
  // parent let us inherit included).
  ProcessRequest alone;
  alone.program = script.string();
  Result<ProcessOutput> baseline = run_captured(alone);
  ASSERT_TRUE(baseline.ok());
  std::vector<std::thread> threads;
  std::vector<std::string> counts(16);
  for (size_t i = 0; i < counts.size(); ++i) {
    threads.emplace_back([&, i] {
      ProcessRequest request;
      request.program = script.string();
      Result<ProcessOutput> output = run_captured(request);
      counts[i] = output.ok() ? trim(output->out) : output.error();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const std::string& count : counts) EXPECT_EQ(count, trim(baseline->out));
}

// The niceness a child of this thread starts with, as /usr/bin/nice prints it.
std::string child_niceness(ChildPriority priority) {
  ProcessRequest request;
  request.program = "/usr/bin/nice";
  request.priority = priority;
  Result<ProcessOutput> output = run_captured(request);
  return output.ok() ? trim(output->out) : output.error();
}

int own_niceness() {
  errno = 0;
  return ::getpriority(PRIO_PROCESS, 0);
}

// Background children run at nice +10 from their first instruction, whether
// their request asks or a scope on the starting thread does; nothing else
// (the caller itself, other threads, later starts) changes.
TEST(ChildPriorities, BelowNormalChildrenStartTenNicerThanTheirStarter) {
  const int ours = own_niceness();
  const std::string normal = std::to_string(ours);
  const std::string lowered = std::to_string(std::min(ours + 10, 19));
  EXPECT_EQ(child_niceness(ChildPriority::kNormal), normal);
  EXPECT_EQ(child_niceness(ChildPriority::kBelowNormal), lowered);
  {
    const BelowNormalChildren scope;
    EXPECT_EQ(child_niceness(ChildPriority::kNormal), lowered);
    {
      const BelowNormalChildren nested;
      EXPECT_EQ(child_niceness(ChildPriority::kNormal), lowered);
    }
    EXPECT_EQ(child_niceness(ChildPriority::kNormal), lowered);
    // Another thread's children are not concerned.
    std::string other;
    std::thread([&] { other = child_niceness(ChildPriority::kNormal); }).join();
    EXPECT_EQ(other, normal);
  }
  EXPECT_EQ(child_niceness(ChildPriority::kNormal), normal);
  EXPECT_EQ(own_niceness(), ours);

  // The long-running and the detached children too.
  TempDir dir;
  const auto script = dir / "nice.sh";
  write_executable(script, "#!/bin/sh\n/usr/bin/nice > \"$0.out\"\n");
  ProcessRequest request;
  request.program = script.string();
  request.priority = ChildPriority::kBelowNormal;
  Result<std::unique_ptr<ChildProcess>> child = spawn_child(request);
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_EQ((*child)->wait(), 0);
  EXPECT_EQ(trim(testing::read_file(script.string() + ".out")), lowered);

  // Failures come back as from any start.
  ProcessRequest missing;
  missing.program = "quorvel-no-such-program";
  missing.priority = ChildPriority::kBelowNormal;
  Result<ProcessOutput> failed = run_captured(missing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "program not found");
}

// A background child waits to start while a request of the user's runs; the
// user's own children and the background ones that run on do not.
TEST(ChildPriorities, BackgroundChildrenStartOnceTheUsersRequestIsOver) {
  std::optional<UserRequestUnderWay> listing(std::in_place);
  std::future<std::string> background = std::async(std::launch::async, [] {
    const BelowNormalChildren scope;
    return child_niceness(ChildPriority::kNormal);
  });
  EXPECT_EQ(background.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(child_niceness(ChildPriority::kNormal), std::to_string(own_niceness()));
  listing.reset();
  EXPECT_EQ(background.get(), std::to_string(std::min(own_niceness() + 10, 19)));
}

TEST(RunDiscardingOutput, ReportsTheExitCode) {
  TempDir dir;
  write_executable(dir / "noisy.sh", "#!/bin/sh\nhead -c 1000000 /dev/zero; exit 7\n");
  ProcessRequest request;
  request.program = (dir / "noisy.sh").string();
  Result<int> code = run_discarding_output(request);
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 7);
}

bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string process_state(const std::string& pid) {
  const std::string stat = testing::read_file("/proc/" + pid + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos ? "" : stat.substr(close + 2, 1);
}

TEST(StartDetached, LeavesNoZombie) {
  TempDir dir;
  const auto pid_file = dir / "pid";
  write_executable(dir / "bg.sh", "#!/bin/sh\necho $$ > \"$1\"\n");
  ProcessRequest request;
  request.program = (dir / "bg.sh").string();
  request.args = {pid_file.string()};
  request.creation_flags = creation_flags::kNewConsole;
  ASSERT_TRUE(start_detached(request).ok());
  ASSERT_TRUE(wait_until([&] { return !trim(testing::read_file(pid_file)).empty(); }));
  const std::string pid = trim(testing::read_file(pid_file));
  // Once it has ended, the process entry must disappear (no "Z" state left).
  EXPECT_TRUE(wait_until([&] { return process_state(pid).empty(); })) << "state " << process_state(pid);
}

TEST(SpawnChild, PollKillAndWait) {
  TempDir dir;
  write_executable(dir / "long.sh", "#!/bin/sh\nexec sleep 30\n");
  ProcessRequest request;
  request.program = (dir / "long.sh").string();
  Result<std::unique_ptr<ChildProcess>> child = spawn_child(request);
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_FALSE((*child)->try_wait().has_value());
  ASSERT_TRUE((*child)->kill().ok());
  EXPECT_NE((*child)->wait(), 0);
  EXPECT_TRUE((*child)->try_wait().has_value());
  EXPECT_TRUE((*child)->kill().ok());  // killing an ended child is harmless

  write_executable(dir / "quick.sh", "#!/bin/sh\nexit 5\n");
  request.program = (dir / "quick.sh").string();
  Result<std::unique_ptr<ChildProcess>> quick = spawn_child(request);
  ASSERT_TRUE(quick.ok());
  ASSERT_TRUE(wait_until([&] { return (*quick)->try_wait().has_value(); }));
  EXPECT_EQ((*quick)->try_wait(), 5);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The reader behind ending a child with what it started, on captured lines.
TEST(ProcessTable, ReadsAStatLineWhateverTheNameHolds) {
  const std::string fields =
      " 17800 17800 6422 0 -1 4194304 96 0 0 0 0 0 0 0 20 0 1 0 65118 3133440 364 18446744073709551615 0 0";
  struct Case {
    std::string line;
    std::optional<ProcessEntry> entry;
  } cases[] = {
      {"17817 (cat) R" + fields, ProcessEntry{17817, 17800, 17800, 'R', 65118}},
      {"42 (a) Z (b) Z" + fields, ProcessEntry{42, 17800, 17800, 'Z', 65118}},
      {"17817 (cat) R 17800 17800", std::nullopt},
      {"(cat) R" + fields, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<ProcessEntry> read = parse_process_stat(c.line.c_str());
    ASSERT_EQ(read.has_value(), c.entry.has_value());
    if (!read) continue;
    EXPECT_EQ(read->pid, c.entry->pid);
    EXPECT_EQ(read->parent, c.entry->parent);
    EXPECT_EQ(read->group, c.entry->group);
    EXPECT_EQ(read->state, c.entry->state);
    EXPECT_EQ(read->start_time, c.entry->start_time);
  }
}

TEST(ProcessTable, DescendantsAreFoundThroughTheirParents) {
  const std::vector<ProcessEntry> table = {
      {1, 0, 1, 'S', 1}, {10, 1, 10, 'S', 2}, {11, 10, 10, 'S', 3}, {12, 11, 12, 'S', 4},
      {13, 12, 1, 'Z', 5}, {20, 1, 20, 'S', 6}, {21, 20, 20, 'S', 7},
  };
  std::vector<pid_t> found;
  for (const ProcessEntry& entry : descendants_of(table, {10})) found.push_back(entry.pid);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<pid_t>{11, 12, 13}));
  EXPECT_TRUE(descendants_of(table, {21}).empty());
}

// A hung child is ended with what it started once its time is up; one that
// ends in time reports its exit code.
TEST(RunDiscardingOutputWithin, EndsAChildThatOutlivesItsLimit) {
  TempDir dir;
  const auto script = dir / "child.sh";
  const auto pids = dir / "pids";
  write_executable(script, "#!/bin/sh\n[ \"$1\" = hang ] || exit 4\n/bin/sleep 600 &\necho $$ $! > '" +
                               pids.string() + "'\nwait\n");
  ProcessRequest request;
  request.program = script.string();
  request.args = {"quick"};
  Result<int> quick = run_discarding_output_within(request, std::chrono::seconds(60));
  ASSERT_TRUE(quick.ok()) << quick.error();
  EXPECT_EQ(*quick, 4);

  request.args = {"hang"};
  Result<int> hung = run_discarding_output_within(request, std::chrono::milliseconds(500));
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.error(), kTimedOutText);
  // The shell and its sleep, if the shell got as far as starting it, end:
  // the sleep is killed with the shell's group and reaped by whoever adopted
  // it (a zombie until then).
  std::error_code ec;
  if (!std::filesystem::exists(pids, ec)) return;
  std::istringstream started(testing::read_file(pids));
  for (long pid = 0; started >> pid;) {
    SCOPED_TRACE(pid);
    const auto stat = "/proc/" + std::to_string(pid) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      std::optional<ProcessEntry> entry;
      if (std::filesystem::exists(stat, ec)) entry = parse_process_stat(testing::read_file(stat).c_str());
      if (!entry || entry->ended()) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "still runs";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace
}  // namespace quorvel
