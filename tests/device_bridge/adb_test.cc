// The adb runners and searches against fake adb programs in temporary folders.
// Every test isolates PATH, HOME and the SDK variables, so the machine's own
// adb is never reached.
#include "device_bridge/adb.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "support/env_scope.h"
#include "support/recording_app_handle.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::EnvScope;
using testing::IsolatedAdbEnvironment;
using testing::TempDir;
using testing::read_file;
using testing::write_executable;

// A fake adb that answers the availability probe and otherwise does what
// the test's FAKE_ADB_BODY variable says.
const char* kFakeAdb =
    "#!/bin/sh\n"
    "if [ \"$1\" = version ]; then echo 'Android Debug Bridge version 1.0.41'; exit 0; fi\n"
    "eval \"$FAKE_ADB_BODY\"\n";

// Each test gets its own temporary folder holding a script named adb. The environment is isolated
// to that folder, so every adb lookup finds this script and nothing else.
class AdbRunnerTest : public ::testing::Test {
 protected:
  // The script is written once. Each test then changes its behaviour only through FAKE_ADB_BODY,
  // so one fixture can serve a whole table of cases.
  AdbRunnerTest() : isolated_(dir_.path().string()) { write_executable(dir_ / "adb", kFakeAdb); }
  // The variable goes into the isolated environment, which the adb child inherits and evals.
  // Calling this again replaces the earlier body, and the case loops rely on that.
  void behave(const std::string& body) { isolated_.env().set("FAKE_ADB_BODY", body); }

  // dir_ must stay declared before isolated_: members are built in declaration order, and
  // isolated_'s initializer reads dir_'s path.
  TempDir dir_;
  IsolatedAdbEnvironment isolated_;
};

// On success the result is stdout exactly as printed, with spaces and CR kept and stderr ignored.
// On failure the text is trimmed stderr if it is not blank, else trimmed stdout, else the fixed
// message. Exit code 255 and death by signal also give the fixed message. An invalid UTF-8 byte
// becomes the replacement character.
TEST_F(AdbRunnerTest, TurnsExitCodesAndStreamsIntoResults) {
  struct Case {
    const char* body;
    bool ok;
    std::string text;
  } cases[] = {
      {"printf '  a \\r\\n'; echo warning >&2; exit 0", true, "  a \r\n"},
      {"printf '\\nerror: device offline\\n' >&2; echo out; exit 1", false, "error: device offline"},
      {"printf '  \\n' >&2; printf 'only stdout\\n'; exit 1", false, "only stdout"},
      {"printf ' \\n'; printf '\\t' >&2; exit 1", false, "adb 命令执行失败"},
      {"exit 255", false, "adb 命令执行失败"},
      {"kill -9 $$", false, "adb 命令执行失败"},
      {"printf 'a\\377b'", true, "a\xEF\xBF\xBD" "b"},
      {"exit 0", true, ""},
  };
  // The ok flag is asserted first, so the check after it never reads the wrong side of a Result.
  for (const Case& c : cases) {
    behave(c.body);
    Result<std::string> result = run_adb({"devices"});
    ASSERT_EQ(result.ok(), c.ok) << c.body;
    EXPECT_EQ(c.ok ? *result : result.error(), c.text) << c.body;
  }
}

// The serial goes in as its own argv word after -s. Neither the serial nor the arguments are
// trimmed, quoted or passed through a shell: the spaces in " S 2 " survive, and ";" stays a
// literal character.
TEST_F(AdbRunnerTest, PutsTheSerialBeforeTheArgumentsUnchanged) {
  // Bracketing every argument makes word boundaries visible, so a split or merged word would show
  // up in the output.
  behave("for a in \"$@\"; do printf '[%s]' \"$a\"; done");
  EXPECT_EQ(*run_adb_for_serial("S1", {"shell", "getprop"}), "[-s][S1][shell][getprop]");
  EXPECT_EQ(*run_adb_for_serial("S1", {}), "[-s][S1]");
  EXPECT_EQ(*run_adb_serial(" S 2 ", {"push", "/tmp/a b;c", "/sdcard/"}), "[-s][ S 2 ][push][/tmp/a b;c][/sdcard/]");
}

// device_service_text rebuilds the service string the device would receive, without any -s serial.
// A shell command becomes "shell,v2,", then TERM=value when a term is given, then "raw:" and the
// words joined by spaces without quoting. exec-out becomes "exec:" with each word single-quoted,
// and an inner quote is written as '\''. Requests with no command give nullopt.
TEST(AdbRequests, DeviceServiceTextsAreAdbsOwn) {
  const std::optional<std::string> term = "xterm-256color";
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> term;
    std::optional<std::string> service;
  } cases[] = {
      {{"-s", "S1", "shell", "echo 'a b'"}, term, "shell,v2,TERM=xterm-256color,raw:echo 'a b'"},
      {{"-s", "S1", "shell", "pm", "path", "a.b"}, std::nullopt, "shell,v2,raw:pm path a.b"},
      {{"-s", "S1", "exec-out", "unzip", "-p", "/data/it's.apk", "x"}, term, "exec:unzip '-p' '/data/it'\\''s.apk' 'x'"},
      {{"shell", "getprop"}, term, "shell,v2,TERM=xterm-256color,raw:getprop"},
      // No command service, or an interactive shell: nothing grows with the words.
      {{"-s", "S1", "push", "/tmp/a", "/sdcard/"}, term, std::nullopt},
      {{"-s", "S1", "shell"}, term, std::nullopt},
      {{"devices", "-l"}, term, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(device_service_text(c.args, c.term), c.service) << c.args.back();
  }
}

// The budget is the longest shell command that still fits kSmallestDeviceMessage. With TERM
// xterm-256color it is kSmallestDeviceMessage − 14 − 14 − 5 − 1 = kSmallestDeviceMessage − 34.
// With an empty TERM the "TERM=" prefix is still counted, which gives kSmallestDeviceMessage − 20.
TEST_F(AdbRunnerTest, ARequestTooLongForAnOldPhoneNeverStartsAdb) {
  // Each real start of adb appends a line to the file; the version probe exits before this body
  // runs. The final count therefore shows which calls actually got past the length check.
  behave("echo ran >> \"$FAKE_ADB_RAN\"");
  const fs::path ran = dir_ / "ran";
  isolated_.env().set("FAKE_ADB_RAN", ran.string());
  for (const char* term : {"xterm-256color", ""}) {
    isolated_.env().set("TERM", term);
    const size_t budget = shell_command_budget();
    // The whole OPEN message of the longest shell request: service and NUL.
    EXPECT_EQ(budget + std::string("shell,v2,TERM=").size() + std::string(term).size() + std::string(",raw:").size() + 1,
              kSmallestDeviceMessage);
    EXPECT_TRUE(run_adb_serial("S1", {"shell", std::string(budget, 'x')}).ok()) << term;
    EXPECT_EQ(run_adb_serial("S1", {"shell", std::string(budget + 1, 'x')}).error(), kAdbRequestTooLong) << term;
    // The budget covers the whole joined command. The words "pm uninstall " come before the
    // budget-long word, so this request is over the limit and is refused before adb starts.
    EXPECT_EQ(run_adb_changing_device("S1", {"shell", "pm", "uninstall", std::string(budget, 'x')}).error(),
              kAdbRequestTooLong);
    // The exec-out service quotes every word, so a 4096-character word is refused under either
    // TERM value.
    EXPECT_EQ(run_adb_serial_bytes("S1", {"exec-out", "unzip", std::string(4096, '/')}).error(), kAdbRequestTooLong);
  }
  // With TERM unset the budget is recomputed without any TERM part, and a budget-long command
  // still runs.
  isolated_.env().unset("TERM");
  EXPECT_TRUE(run_adb_serial("S1", {"shell", std::string(shell_command_budget(), 'x')}).ok());
  // A serial kLongestServerRequest characters long is refused before start, even for a request
  // with no command.
  EXPECT_EQ(run_adb_serial(std::string(kLongestServerRequest, 's'), {"get-state"}).error(), kAdbRequestTooLong);
  // Long words of requests that do not open a command are adb's to judge.
  EXPECT_TRUE(run_adb_serial("S1", {"push", std::string(8000, 'a'), "/sdcard"}).ok());
  // Four starts in all: one at 101 in each of the two TERM passes, then 108, then 111. Every
  // refused request left no line.
  EXPECT_EQ(read_file(ran), "ran\nran\nran\nran\n");
}

// With nothing on PATH and no SDK variables, the error is kAdbNotFound and not a failure to start
// a process.
TEST(AdbSearch, NotFoundAnywhere) {
  TempDir empty;
  IsolatedAdbEnvironment isolated(empty.path().string());
  EXPECT_FALSE(adb_on_path());
  Result<std::string> result = run_adb({"version"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kAdbNotFound);
}

// The SDK file is chosen by path even though it lacks the execute bit. The failure appears only
// when the process is started, carrying the OS error text, which is distinct from kAdbNotFound.
TEST(AdbSearch, AFileThatCannotStartGivesTheStartFailure) {
  TempDir sdk;
  testing::write_file(sdk / "platform-tools" / adb_executable_name(), "not a program");  // no run bit
  IsolatedAdbEnvironment isolated(sdk.path().string());
  isolated.env().set("ANDROID_HOME", sdk.path().string());
  Result<std::string> path = resolve_adb_path();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, (sdk / "platform-tools" / adb_executable_name()).string());
  Result<std::string> result = run_adb({"devices"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "执行 adb 命令失败: Permission denied (os error 13)");
}

// A directory named adb on PATH does not count as adb, for either the probe or path resolution.
TEST(AdbSearch, AFolderNamedAdbOnPathIsNoProgram) {
  TempDir dir;
  fs::create_directories(dir / "adb");
  IsolatedAdbEnvironment isolated(dir.path().string());
  EXPECT_FALSE(adb_on_path());
  EXPECT_FALSE(resolve_adb_path().ok());
}

// adb_on_path runs the found program and needs exit 0. Rewriting the same file flips the answer,
// so the result is not kept between calls. Once the probe passes, resolve_adb_path returns the
// bare name and leaves the lookup to PATH.
TEST(AdbSearch, ThePathProbeMustSucceed) {
  TempDir dir;
  write_executable(dir / "adb", "#!/bin/sh\nexit 1\n");
  IsolatedAdbEnvironment isolated(dir.path().string());
  EXPECT_FALSE(adb_on_path());
  write_executable(dir / "adb", "#!/bin/sh\nexit 0\n");
  EXPECT_TRUE(adb_on_path());
  EXPECT_EQ(*resolve_adb_path(), "adb");
}

// The executable folder gives five candidates: three architecture subfolders, then the OS folder,
// then the base folder. The working folder gives six: four under kDevelopmentFolderName without a
// base entry, then its own OS folder and base. A missing folder drops only its own entries.
TEST(AdbSearch, NearbyCandidatesInOrder) {
  const fs::path e = "/opt/app";
  const fs::path w = "/home/u/work";
  const std::string os = platform_tools_os_folder();
  const std::vector<fs::path> expected = {
      e / "resources/platform-tools" / os / "x86_64",
      e / "resources/platform-tools" / os / "x64",
      e / "resources/platform-tools" / os / "x86",
      e / "resources/platform-tools" / os,
      e / "resources/platform-tools",
      w / kDevelopmentFolderName / "resources/platform-tools" / os / "x86_64",
      w / kDevelopmentFolderName / "resources/platform-tools" / os / "x64",
      w / kDevelopmentFolderName / "resources/platform-tools" / os / "x86",
      w / kDevelopmentFolderName / "resources/platform-tools" / os,
      w / "resources/platform-tools" / os,
      w / "resources/platform-tools",
  };
  EXPECT_EQ(nearby_platform_tools_candidates(e, w), expected);
  EXPECT_EQ(nearby_platform_tools_candidates(std::nullopt, w),
            std::vector<fs::path>(expected.begin() + 5, expected.end()));
  EXPECT_EQ(nearby_platform_tools_candidates(e, std::nullopt),
            std::vector<fs::path>(expected.begin(), expected.begin() + 5));
}

// Candidates are checked in order. The first one holding a program file wins, so x64 beats the
// base folder, and x86_64 is skipped because its adb is a directory.
TEST(AdbSearch, FirstCandidateWithAProgramFileWins) {
  TempDir dir;
  const fs::path tools = dir / "resources" / "platform-tools";
  const fs::path x64 = tools / platform_tools_os_folder() / "x64";
  const fs::path x86_64 = tools / platform_tools_os_folder() / "x86_64";
  write_executable(tools / adb_executable_name(), "");
  write_executable(x64 / adb_executable_name(), "");
  fs::create_directories(x86_64 / adb_executable_name());  // a folder does not count
  const auto candidates = nearby_platform_tools_candidates(dir.path(), std::nullopt);
  EXPECT_EQ(first_folder_with_adb(candidates), x64);

  // With the executable's folder equal to the working folder the answer is the same.
  EXPECT_EQ(first_folder_with_adb(nearby_platform_tools_candidates(dir.path(), dir.path())), x64);

  // Once x64 loses its file, the search falls through to the base folder.
  fs::remove(x64 / adb_executable_name());
  EXPECT_EQ(first_folder_with_adb(candidates), tools);
  EXPECT_EQ(first_folder_with_adb({dir / "nowhere"}), std::nullopt);
}

// A symlink counts when it leads to a file, whatever the target's name. A dangling link does not
// count.
TEST(AdbSearch, SymbolicLinksAreFollowed) {
  TempDir dir;
  write_executable(dir / "real" / "adb-binary", "");
  fs::create_directories(dir / "linked");
  fs::create_symlink(dir / "real" / "adb-binary", dir / "linked" / adb_executable_name());
  EXPECT_EQ(first_folder_with_adb({dir / "linked"}), dir / "linked");
  fs::create_directories(dir / "dangling");
  fs::create_symlink(dir / "missing", dir / "dangling" / adb_executable_name());
  EXPECT_EQ(first_folder_with_adb({dir / "dangling"}), std::nullopt);
}

// The search looks in platform-tools/<os folder> under the handle's resource folder. A handle
// built without a folder gives nullopt.
TEST(AdbSearch, ResourceFolderCandidates) {
  TempDir dir;
  const fs::path base = dir / "platform-tools";
  write_executable(base / platform_tools_os_folder() / adb_executable_name(), "");
  testing::RecordingAppHandle app(dir.path());
  EXPECT_EQ(find_resource_platform_tools(app), base / platform_tools_os_folder());
  testing::RecordingAppHandle without_folder;
  EXPECT_EQ(find_resource_platform_tools(without_folder), std::nullopt);
}

// An empty ANDROID_SDK_ROOT is not skipped. Joined with platform-tools it gives the relative
// "platform-tools", which comes first, ahead of ANDROID_HOME and the home-based SDK folder.
TEST(AdbSearch, SdkCandidatesFromTheEnvironment) {
  TempDir dir;
  IsolatedAdbEnvironment isolated(dir.path().string());
  EXPECT_TRUE(sdk_platform_tools_candidates().empty());
  isolated.env().set("ANDROID_SDK_ROOT", "");
  isolated.env().set("ANDROID_HOME", "/sdk/home");
#ifdef _WIN32
  isolated.env().set("LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local");
  isolated.env().set("USERPROFILE", "C:\\Users\\u");
  const std::vector<fs::path> expected = {
      "platform-tools", fs::path("/sdk/home") / "platform-tools",
      fs::path("C:\\Users\\u\\AppData\\Local") / "Android" / "Sdk" / "platform-tools",
      fs::path("C:\\Users\\u") / "AppData" / "Local" / "Android" / "Sdk" / "platform-tools"};
#else
  isolated.env().set("HOME", "/home/u");
  const std::vector<fs::path> expected = {"platform-tools", "/sdk/home/platform-tools",
                                          "/home/u/Android/Sdk/platform-tools"};
#endif
  EXPECT_EQ(sdk_platform_tools_candidates(), expected);
}

// Whitespace is trimmed, then placeholders are refused, all with the same message. Placeholder
// matching is case-sensitive, so "UNKNOWN" and "unknown-serial" pass while " Unknown " fails. An
// embedded NUL anywhere causes refusal.
TEST(SerialChecks, PlaceholdersAreRefusedAfterTrimming) {
  struct Case {
    std::string serial;
    std::optional<std::string> normalized;
  } cases[] = {
      {"  R58M123 \t", "R58M123"},
      {" -- ", std::nullopt},
      {" Unknown ", std::nullopt},
      {"未检测到设备 ", std::nullopt},
      {"\xE3\x80\x80" "设备未就绪", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"UNKNOWN", "UNKNOWN"},
      {"unknown-serial", "unknown-serial"},
      {"emulator-5554", "emulator-5554"},
      // A NUL would cut the serial short in the child's argument: "" picks
      // whatever device is attached, the rest another device's serial.
      {std::string("\0", 1), std::nullopt},
      {std::string("\0--", 3), std::nullopt},
      {std::string(" \0 ", 3), std::nullopt},
      {std::string("emulator-5554\0; anything", 25), std::nullopt},
      {std::string("emulator-5554\0", 14), std::nullopt},
  };
  for (const Case& c : cases) {
    Result<std::string> result = normalize_serial(c.serial);
    if (c.normalized) {
      ASSERT_TRUE(result.ok()) << c.serial;
      EXPECT_EQ(*result, *c.normalized);
    } else {
      ASSERT_FALSE(result.ok()) << c.serial;
      EXPECT_EQ(result.error(), "请先选择可用设备");
    }
  }
  // "未检测" counts as a placeholder even though it is shorter than the full refused text, while
  // "unknown2" does not.
  EXPECT_TRUE(is_placeholder_serial("未检测"));
  EXPECT_FALSE(is_placeholder_serial("unknown2"));
}

// Folders are appended after the current PATH with ':'. "/usr/bin/" matches the existing /usr/bin
// despite its trailing slash, so only the temporary folder is added.
TEST(ChildPath, AppendsFoldersToOurPath) {
  TempDir dir;
  EnvScope env;
  env.set("PATH", "/usr/bin:/bin");
  Result<std::string> value = path_with_extra_folders({dir.path(), "/usr/bin/"});
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "/usr/bin:/bin:" + dir.path().string());
}

}  // namespace
}  // namespace quorvel
