// The adb runners and searches on Windows, against copies of the child tool
// posing as adb.exe, and the ";" PATH rules against the real environment.
#include <gtest/gtest.h>

#include "device_bridge/adb.h"
#include "platform/env.h"
#include "platform/path_list.h"
#include "platform/process.h"
#include "support/env_scope.h"
#include "support/temp_dir.h"
#include "windows/child_tool.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::copy_child_tool;
using testing::IsolatedAdbEnvironment;
using testing::split_nul;
using testing::TempDir;
using testing::WorkingFolderScope;

// An empty PATH folder, no SDK variables, and a working folder of our own, so
// that adb is found only where a test puts it.
class Win32AdbTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so path_dir_ and working_ exist before isolated_ and
  // in_working_ use them, and they are torn down in reverse, so the environment and working folder
  // are restored before the folders are removed.
  Win32AdbTest() : isolated_(path_to_utf8(path_dir_.path())), in_working_(working_.path()) {}
  TempDir path_dir_;
  TempDir working_;
  IsolatedAdbEnvironment isolated_;
  WorkingFolderScope in_working_;
};

TEST_F(Win32AdbTest, NothingFoundAnywhere) {
  EXPECT_EQ(find_nearby_platform_tools(), std::nullopt);
  EXPECT_EQ(find_sdk_platform_tools(), std::nullopt);
  EXPECT_FALSE(adb_on_path());
  EXPECT_EQ(resolve_adb_path().error(), kAdbNotFound);
  // With no adb anywhere the runner gives kAdbNotFound without starting anything.
  EXPECT_EQ(run_adb({"version"}).error(), kAdbNotFound);
}

TEST_F(Win32AdbTest, NearbySearchPrefersTheArchitectureFolderAndSkipsAFolderNamedAdbExe) {
  const fs::path tools = working_ / kDevelopmentFolderName / "resources" / "platform-tools";
  // A copy directly under resources/platform-tools in the working folder; the search must still
  // answer the x64 folder under the development folder.
  copy_child_tool(working_ / "resources" / "platform-tools" / "adb.exe");
  copy_child_tool(tools / "windows" / "x64" / "adb.exe");
  // A folder bearing the program's name must be passed over, not taken as adb.
  fs::create_directories(tools / "windows" / "x86_64" / "adb.exe");  // a folder, not a program
  std::optional<fs::path> found = find_nearby_platform_tools();
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(fs::equivalent(*found, tools / "windows" / "x64")) << path_to_utf8(*found);

  Result<std::string> program = resolve_adb_path();
  ASSERT_TRUE(program.ok()) << program.error();
  EXPECT_TRUE(fs::equivalent(path_from_utf8(*program), tools / "windows" / "x64" / "adb.exe")) << *program;
}

TEST_F(Win32AdbTest, SdkSearchOrderFromTheEnvironment) {
  TempDir local;
  TempDir profile;
  isolated_.env().set("LOCALAPPDATA", path_to_utf8(local.path()));
  isolated_.env().set("USERPROFILE", path_to_utf8(profile.path()));
  const fs::path profile_tools = profile / "AppData" / "Local" / "Android" / "Sdk" / "platform-tools";
  const fs::path local_tools = local / "Android" / "Sdk" / "platform-tools";

  copy_child_tool(profile_tools / "adb.exe");
  // Each step adds a higher-ranked place: USERPROFILE's SDK alone, then LOCALAPPDATA's taking
  // over, then ANDROID_HOME above both.
  EXPECT_EQ(find_sdk_platform_tools(), profile_tools);
  copy_child_tool(local_tools / "adb.exe");
  EXPECT_EQ(find_sdk_platform_tools(), local_tools);

  TempDir sdk;
  copy_child_tool(sdk / "platform-tools" / "adb.exe");
  isolated_.env().set("ANDROID_HOME", path_to_utf8(sdk.path()));
  EXPECT_EQ(find_sdk_platform_tools(), sdk / "platform-tools");

  // Set but empty: the relative folder, against the working folder.
  isolated_.env().set("ANDROID_SDK_ROOT", "");
  copy_child_tool(working_ / "platform-tools" / "adb.exe");
  // An empty ANDROID_SDK_ROOT is still used: "platform-tools" is answered as a relative path and
  // found through the working folder.
  EXPECT_EQ(find_sdk_platform_tools(), fs::path("platform-tools"));

  // Found only in an SDK folder: the runner starts that adb.exe.
  Result<std::string> output = run_adb({"devices", "-l"});
  ASSERT_TRUE(output.ok()) << output.error();
  // The child tool prints its arguments separated by NUL, so split_nul recovers exactly what the
  // runner passed.
  EXPECT_EQ(split_nul(*output), (std::vector<std::string>{"devices", "-l"}));
}

TEST_F(Win32AdbTest, AdbOnThePathIsStartedByItsBareName) {
  copy_child_tool(path_dir_ / "adb.exe");
  // The "adb version" probe, like every adb run, starts without a console
  // window: it runs before every adb call when adb is found on PATH.
  TempDir record;
  isolated_.env().set("QUORVEL_CHILD_RECORD", path_to_utf8(record.path()));
  EXPECT_TRUE(adb_on_path());
  // The record folder receives the arguments and console mode of each run; the first run was the
  // version probe.
  EXPECT_EQ(split_nul(testing::read_file(record / "adb.exe.args"))[0], "version");
  EXPECT_EQ(testing::read_file(record / "adb.exe.console"), "windowless");
  isolated_.env().unset("QUORVEL_CHILD_RECORD");
  // Found on PATH, adb is answered by its bare name rather than a full path.
  EXPECT_EQ(resolve_adb_path().value(), "adb");
  Result<std::string> output = run_adb_for_serial("127.0.0.1:5555", {"shell", "getprop"});
  ASSERT_TRUE(output.ok()) << output.error();
  // The serial is put in front as "-s SERIAL".
  EXPECT_EQ(split_nul(*output), (std::vector<std::string>{"-s", "127.0.0.1:5555", "shell", "getprop"}));
}

TEST_F(Win32AdbTest, RunnerResultsFromExitCodesAndStreams) {
  copy_child_tool(working_ / "resources" / "platform-tools" / "windows" / "adb.exe");
  // Texts the caller composed (a device-side script, a path) arrive as one
  // argument each, quotes and spaces included.
  const std::string script = "ls -la '/sdcard/My \"Files\"' && echo __QUORVEL_OK__";
  // The script's quotes, spaces and && must survive as one argument.
  Result<std::string> composed = run_adb_serial("emulator-5554", {"shell", script});
  ASSERT_TRUE(composed.ok()) << composed.error();
  EXPECT_EQ(split_nul(*composed), (std::vector<std::string>{"-s", "emulator-5554", "shell", script}));

  // Exit code 1: the error is the trimmed standard error; when that is blank, the trimmed standard
  // output; when both are empty, kAdbFailedNoOutput.
  Result<std::string> failed = run_adb({"exit", "1", "out text\n", "\r\n error: device offline \r\n"});
  EXPECT_EQ(failed.error(), "error: device offline");
  EXPECT_EQ(run_adb({"exit", "1", "only out\r\n", " \r\n"}).error(), "only out");
  EXPECT_EQ(run_adb({"exit", "1"}).error(), kAdbFailedNoOutput);
  // Exit code 0: standard output as it is, untrimmed, with standard error ignored.
  EXPECT_EQ(run_adb({"exit", "0", "  x \r\n", "warning"}).value(), "  x \r\n");
  // An invalid byte becomes U+FFFD, the bytes EF BF BD in UTF-8.
  EXPECT_EQ(run_adb({"exit", "0", "bad \xff byte"}).value(), "bad \xEF\xBF\xBD byte");
}

TEST_F(Win32AdbTest, AProgramThatCannotStartGivesTheStartFailure) {
  // A file that exists but is no program, so the search finds it and the start itself fails.
  testing::write_file(working_ / "resources" / "platform-tools" / "adb.exe", "not a program");
  Result<std::string> output = run_adb({"version"});
  ASSERT_FALSE(output.ok());
  EXPECT_TRUE(output.error().starts_with("执行 adb 命令失败: ")) << output.error();
  // The start failure carries the system error code.
  EXPECT_NE(output.error().find(" (os error "), std::string::npos) << output.error();
}

TEST(Win32ChildPath, WindowsRulesAgainstTheRealEnvironment) {
  EXPECT_EQ(&native_path_rules(), &windows_path_rules());
  testing::EnvScope env;
  env.unset("PATH");
  // Without PATH the result is just the added folders.
  EXPECT_EQ(path_with_extra_folders({"C:\\tools"}).value(), "C:\\tools");

  env.set("PATH", "C:\\a;\"C:\\semi;colon\";;C:\\b");
  // The existing entries, the quoted one holding a semicolon and the empty one included, are kept
  // as they are; "c:/b/" adds nothing, and D:\x is added once although it is asked for twice.
  EXPECT_EQ(path_with_extra_folders({"c:/b/", "D:\\x", "D:\\x"}).value(), "C:\\a;\"C:\\semi;colon\";;C:\\b;D:\\x");
  EXPECT_EQ(path_with_extra_folders({"C:\\B"}).value(), "C:\\a;\"C:\\semi;colon\";;C:\\b;C:\\B");
  // A double quote cannot be written inside a quoted PATH entry, so such a folder is refused.
  EXPECT_EQ(path_with_extra_folders({"C:\\say \"x\""}).error(),
            "拼接 PATH 失败: path segment contains `\"`");
}

TEST(Win32ChildPath, AChildFindsItsProgramInAnAppendedFolderThatHoldsASemicolon) {
  TempDir dir;
  const fs::path folder = dir / "tools;v2 中文";
  copy_child_tool(folder / "quorvel-appended.exe");
  testing::EnvScope env;
  env.set("PATH", path_to_utf8(dir / "elsewhere"));

  Result<std::string> path = path_with_extra_folders({folder});
  ASSERT_TRUE(path.ok()) << path.error();
  // A folder holding ";" is appended in quotes, after the existing PATH.
  EXPECT_EQ(*path, path_to_utf8(dir / "elsewhere") + ";\"" + path_to_utf8(folder) + "\"");

  ProcessRequest request;
  request.program = "quorvel-appended";
  request.args = {"env", "PATH"};
  request.env_overrides = {{"PATH", *path}};
  // The child tool is started by bare name and has to be found through the quoted entry; with "env
  // PATH" it prints the PATH it received.
  Result<ProcessOutput> output = run_captured(request);
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_EQ(output->out, *path);
}

TEST(Win32AdbSearch, WindowsNames) {
  EXPECT_STREQ(adb_executable_name(), "adb.exe");
  // The Windows program name and the platform-tools folder for Windows.
  EXPECT_STREQ(platform_tools_os_folder(), "windows");
}

}  // namespace
}  // namespace quorvel
