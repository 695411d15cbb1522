#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/env.h"
#include "platform/process.h"
#include "support/env_scope.h"
#include "support/temp_dir.h"
#include "windows/child_tool.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::child_tool;
using testing::copy_child_tool;
using testing::EnvScope;
using testing::split_nul;
using testing::TempDir;

ProcessRequest tool_request(std::vector<std::string> args, std::uint32_t flags = creation_flags::kNoWindow) {
  ProcessRequest request;
  request.program = path_to_utf8(child_tool());
  request.args = std::move(args);
  request.creation_flags = flags;
  return request;
}

ProcessOutput run_tool(std::vector<std::string> args, std::uint32_t flags = creation_flags::kNoWindow) {
  Result<ProcessOutput> output = run_captured(tool_request(std::move(args), flags));
  EXPECT_TRUE(output.ok()) << output.error();
  return output.ok() ? *output : ProcessOutput{};
}

TEST(Win32Process, ChildWithoutAWindowGivesBothStreamsAndItsExitCode) {
  ProcessOutput output = run_tool({"exit", "3", "to out\r\n", "to err"});
  EXPECT_EQ(output.exit_code, 3);
  EXPECT_EQ(output.out, "to out\r\n");
  EXPECT_EQ(output.err, "to err");
  EXPECT_FALSE(output.success());

  // Without any creation flag the result is the same.
  ProcessOutput plain = run_tool({"exit", "0", "fine"}, creation_flags::kNone);
  EXPECT_TRUE(plain.success());
  EXPECT_EQ(plain.out, "fine");

  // The flag is what gives the child a console without a window: without it
  // the child shares its parent's (the windowed program's child would get a
  // visible one of its own).
  EXPECT_EQ(run_tool({"console"}).out, "windowless");
  EXPECT_NE(run_tool({"console"}, creation_flags::kNone).out, "windowless");
}

TEST(Win32Process, BackgroundChildrenRunBelowNormalPriority) {
  EXPECT_EQ(run_tool({"priority"}).out, "other");
  // wine (8.0) starts every child at normal priority whatever the creation
  // flags ask, so there the lowered start cannot be seen from the child.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    GTEST_SKIP() << "wine does not apply a priority class at process creation";
  }
  ProcessRequest background = tool_request({"priority"});
  background.priority = ChildPriority::kBelowNormal;
  Result<ProcessOutput> lowered = run_captured(background);
  ASSERT_TRUE(lowered.ok()) << lowered.error();
  EXPECT_EQ(lowered->out, "below normal");
  {
    const BelowNormalChildren scope;
    EXPECT_EQ(run_tool({"priority"}).out, "below normal");
  }
  EXPECT_EQ(run_tool({"priority"}).out, "other");
}

// What wine does not show from the child: the start asks the system for the
// lower priority class exactly for background children.
TEST(Win32Process, BackgroundChildrenAreStartedWithTheBelowNormalClass) {
  const DWORD own = CREATE_UNICODE_ENVIRONMENT;
  EXPECT_EQ(windows_creation_flags(tool_request({"priority"})), DWORD{CREATE_NO_WINDOW | own});
  EXPECT_EQ(windows_creation_flags(tool_request({"priority"}, creation_flags::kNewConsole)),
            DWORD{CREATE_NEW_CONSOLE | own});
  ProcessRequest background = tool_request({"priority"});
  background.priority = ChildPriority::kBelowNormal;
  EXPECT_EQ(windows_creation_flags(background), DWORD{CREATE_NO_WINDOW | own | BELOW_NORMAL_PRIORITY_CLASS});
  {
    const BelowNormalChildren scope;
    EXPECT_EQ(windows_creation_flags(tool_request({"priority"})),
              DWORD{CREATE_NO_WINDOW | own | BELOW_NORMAL_PRIORITY_CLASS});
  }
  EXPECT_EQ(windows_creation_flags(tool_request({"priority"})), DWORD{CREATE_NO_WINDOW | own});
}

TEST(Win32Process, ExitCodesAboveIntMaxAreNeverSuccess) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"0", 0}, {"1", 1}, {"255", 255}, {"256", 256}, {"0xC0000005", static_cast<int>(0xC0000005u)}};
  for (const auto& [code, expected] : cases) {
    ProcessOutput output = run_tool({"exit", code});
    EXPECT_EQ(output.exit_code, expected) << code;
    EXPECT_EQ(output.success(), expected == 0) << code;
  }
}

TEST(Win32Process, ArgumentsArriveIntact) {
  const std::vector<std::string> args = {"two words",
                                         "",
                                         "say \"hi\"",
                                         "C:\\my dir\\",
                                         "a\\\\\"b",
                                         "\\\\server\\share\\",
                                         "tab\there",
                                         "中文 参数 ü",
                                         "line one\nline two",
                                         "  ",
                                         "\"",
                                         "ends with backslash\\",
                                         "-s",
                                         "emulator-5554"};
  ProcessOutput output = run_tool(args);
  EXPECT_EQ(output.exit_code, 0);
  EXPECT_EQ(split_nul(output.out), args);
}

// A NUL would end the UTF-16 command line or environment block there, so the
// child would see another argument than the one it was given: nothing starts.
TEST(Win32Process, TextsHoldingANulStartNoChild) {
  const std::string nul("\0", 1);
  ProcessRequest argument = tool_request({"-s", nul, "reboot"});
  ProcessRequest variable = tool_request({"exit", "0"});
  variable.env_overrides = {{"QUORVEL_V", "a" + nul}};
  ProcessRequest folder = tool_request({"cwd"});
  folder.working_dir = "C:\\" + nul + "x";
  for (const ProcessRequest& request : {argument, variable, folder}) {
    const std::string expected = check_process_request(request).error();
    EXPECT_NE(expected.find("holds a NUL character"), std::string::npos) << expected;
    EXPECT_EQ(run_captured(request).error(), expected);
    EXPECT_EQ(run_discarding_output(request).error(), expected);
    EXPECT_EQ(spawn_child(request).error(), expected);
    EXPECT_EQ(start_detached(request).error(), expected);
  }
}

TEST(Win32Process, MegabytesOnBothStreamsAtOnce) {
  const size_t size = 8 * 1024 * 1024 + 123;
  ProcessOutput output = run_tool({"flood", std::to_string(size), "7"});
  EXPECT_EQ(output.exit_code, 7);
  ASSERT_EQ(output.out.size(), size);
  ASSERT_EQ(output.err.size(), size);
  EXPECT_EQ(output.out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(output.err.find_first_not_of('e'), std::string::npos);

  // With the streams discarded the child is not stalled either.
  Result<int> discarded = run_discarding_output(tool_request({"flood", std::to_string(size), "5"}));
  ASSERT_TRUE(discarded.ok()) << discarded.error();
  EXPECT_EQ(*discarded, 5);
}

TEST(Win32Process, StandardInputIsTheNullDevice) {
  ProcessOutput output = run_tool({"stdin"});
  EXPECT_EQ(output.exit_code, 0);
  EXPECT_EQ(output.out, "0");
}

TEST(Win32Process, StartFailures) {
  TempDir dir;
  EnvScope env;
  env.set("PATH", path_to_utf8(dir.path()));

  // A bare name that the search finds nowhere.
  ProcessRequest missing;
  missing.program = "quorvel-no-such-tool";
  Result<ProcessOutput> bare = run_captured(missing);
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.error(), "program not found");
  EXPECT_EQ(run_discarding_output(missing).error(), "program not found");
  EXPECT_EQ(spawn_child(missing).error(), "program not found");
  EXPECT_EQ(start_detached(missing).error(), "program not found");

  // A path is not searched: the system's own message and code.
  ProcessRequest by_path;
  by_path.program = path_to_utf8(dir / "absent.exe");
  Result<ProcessOutput> absent = run_captured(by_path);
  ASSERT_FALSE(absent.ok());
  EXPECT_NE(absent.error(), "program not found");
  EXPECT_TRUE(absent.error().ends_with(" (os error 2)")) << absent.error();
  EXPECT_FALSE(absent.error().starts_with(" ")) << absent.error();

  // A file that is no program.
  testing::write_file(dir / "garbage.exe", "not a program");
  by_path.program = path_to_utf8(dir / "garbage.exe");
  Result<ProcessOutput> garbage = run_captured(by_path);
  ASSERT_FALSE(garbage.ok());
  EXPECT_NE(garbage.error().find(" (os error "), std::string::npos) << garbage.error();
}

TEST(Win32Process, OsErrorTextIsTheTrimmedSystemMessage) {
  const std::string text = os_error_text(2);
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_NE(text.back(), ' ');
}

TEST(Win32Process, BareNamesAreSearchedOnTheChildPathThenOursButNotTheWorkingFolder) {
  TempDir ours;
  TempDir childs;
  TempDir working;
  copy_child_tool(ours / "quorvel-ours.exe");
  copy_child_tool(childs / "quorvel-childs.exe");
  copy_child_tool(working / "quorvel-here.exe");
  EnvScope env;
  env.set("PATH", path_to_utf8(ours.path()));
  testing::WorkingFolderScope in_working(working.path());

  ProcessRequest request;
  request.args = {"exit", "0", "found"};
  request.program = "quorvel-ours";  // ".exe" is added as the system does
  Result<ProcessOutput> on_our_path = run_captured(request);
  ASSERT_TRUE(on_our_path.ok()) << on_our_path.error();
  EXPECT_EQ(on_our_path->out, "found");

  request.program = "quorvel-childs.exe";
  EXPECT_EQ(run_captured(request).error(), "program not found");
  // Given its own PATH (in any letter case), the child's program is found there.
  request.env_overrides = {{"Path", path_to_utf8(childs.path())}};
  Result<ProcessOutput> on_child_path = run_captured(request);
  ASSERT_TRUE(on_child_path.ok()) << on_child_path.error();
  EXPECT_EQ(on_child_path->out, "found");

  request.env_overrides.clear();
  request.program = "quorvel-here";
  EXPECT_EQ(run_captured(request).error(), "program not found");
}

TEST(Win32Process, EnvironmentOverridesAndWorkingFolder) {
  EnvScope env;
  env.set("QUORVEL_INHERITED", "from parent");
  env.set("QUORVEL_REPLACED", "old");

  ProcessRequest request = tool_request({"env", "QUORVEL_INHERITED"});
  request.env_overrides = {{"quorvel_replaced", "new 中文"}, {"QUORVEL_EMPTY", ""}};
  const auto read_variable = [&](const std::string& name) {
    request.args = {"env", name};
    Result<ProcessOutput> output = run_captured(request);
    EXPECT_TRUE(output.ok()) << output.error();
    return output.ok() ? output->out : std::string("<failed>");
  };
  EXPECT_EQ(read_variable("QUORVEL_INHERITED"), "from parent");
  // Names compare without regard to case: the old value is gone, not doubled.
  EXPECT_EQ(read_variable("QUORVEL_REPLACED"), "new 中文");
  EXPECT_EQ(read_variable("QUORVEL_EMPTY"), "");
  EXPECT_EQ(read_variable("QUORVEL_NEVER_SET"), "<unset>");
  // The child's own PATH still lets it find system programs.
  EXPECT_NE(read_variable("PATH"), "<unset>");

  request.env_overrides = {{"BAD=NAME", "x"}};
  request.args = {"exit", "0"};
  EXPECT_FALSE(run_captured(request).ok());

  TempDir dir;
  const fs::path folder = dir / "工作 folder";
  fs::create_directories(folder);
  ProcessRequest in_folder = tool_request({"cwd"});
  in_folder.working_dir = path_to_utf8(folder);
  Result<ProcessOutput> cwd = run_captured(in_folder);
  ASSERT_TRUE(cwd.ok()) << cwd.error();
  EXPECT_TRUE(fs::equivalent(path_from_utf8(cwd->out), folder)) << cwd->out;
}

TEST(Win32Process, LongRunningChildCanBePolledKilledAndWaitedFor) {
  Result<std::unique_ptr<ChildProcess>> child = spawn_child(tool_request({"sleep", "60000"}));
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_GT((*child)->pid(), 0);
  EXPECT_EQ((*child)->try_wait(), std::nullopt);
  EXPECT_TRUE((*child)->kill().ok());
  EXPECT_EQ((*child)->wait(), 1);
  EXPECT_EQ((*child)->try_wait(), 1);
  EXPECT_TRUE((*child)->kill().ok());  // already ended: still fine

  Result<std::unique_ptr<ChildProcess>> quick = spawn_child(tool_request({"exit", "9"}));
  ASSERT_TRUE(quick.ok()) << quick.error();
  EXPECT_EQ((*quick)->wait(), 9);
  EXPECT_EQ((*quick)->try_wait(), 9);
}

TEST(Win32Process, DetachedStartReturnsAtOnce) {
  TempDir dir;
  EnvScope env;
  const fs::path record = dir / "child_tool.exe.args";
  env.set("QUORVEL_CHILD_RECORD", path_to_utf8(dir.path()));
  ASSERT_TRUE(start_detached(tool_request({"sleep", "200"})).ok());
  // Read until the child has recorded all it was given: on a busy machine
  // wine may show the file before its contents.
  std::vector<std::string> recorded;
  for (int i = 0; i < 300 && recorded.size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (fs::exists(record)) recorded = split_nul(testing::read_file(record));
  }
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0], "sleep");
  EXPECT_EQ(recorded[1], "200");
}

// A pipe end inherited by a child started at the same moment from another
// thread would keep that pipe open until the other child ends, and its reader
// would wait that long. The short runs must all finish while the children
// started beside them are alive: those wait until the test ends them.
TEST(Win32Process, ConcurrentStartsDoNotHoldEachOthersPipes) {
  std::atomic<bool> stop{false};
  std::mutex sleepers_mutex;
  std::vector<std::unique_ptr<ChildProcess>> sleepers;
  std::thread starter([&] {
    for (;;) {
      {
        std::lock_guard lock(sleepers_mutex);
        if (stop || sleepers.size() >= 40) return;
      }
      Result<std::unique_ptr<ChildProcess>> child = spawn_child(tool_request({"wait"}));
      std::lock_guard lock(sleepers_mutex);
      if (child.ok()) sleepers.push_back(std::move(*child));
    }
  });
  const auto end_sleepers = [&] {
    std::lock_guard lock(sleepers_mutex);
    for (auto& sleeper : sleepers) {
      (void)sleeper->kill();
      sleeper->wait();
    }
  };

  std::atomic<int> finished{0};
  std::atomic<int> runs_done{0};
  std::atomic<int> runners_done{0};
  std::vector<std::thread> runners;
  for (int t = 0; t < 4; ++t) {
    runners.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        Result<ProcessOutput> output = run_captured(tool_request({"exit", "0", "x"}));
        if (output.ok() && output->out == "x") ++finished;
        ++runs_done;
      }
      ++runners_done;
    });
  }
  // A run held by a sleeper's pipe would wait for as long as the sleepers
  // live, which is until they are ended: when no run has ended for a minute,
  // the sleepers are ended, which frees such a run, and the test fails.
  bool held = false;
  int last_done = -1;
  auto last_progress = std::chrono::steady_clock::now();
  while (runners_done < 4) {
    if (runs_done != last_done) {
      last_done = runs_done;
      last_progress = std::chrono::steady_clock::now();
    } else if (!held && std::chrono::steady_clock::now() - last_progress > std::chrono::minutes(1)) {
      held = true;
      stop = true;
      end_sleepers();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& runner : runners) runner.join();
  stop = true;
  starter.join();
  EXPECT_FALSE(held) << "a run waited on a pipe that a child started beside it held";
  EXPECT_EQ(finished, 40);
  {
    std::lock_guard lock(sleepers_mutex);
    for (auto& sleeper : sleepers) EXPECT_EQ(sleeper->try_wait(), std::nullopt);
  }
  end_sleepers();
}

}  // namespace
}  // namespace quorvel
