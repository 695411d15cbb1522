// The mirroring client's search and launch on Windows, against a copy of the
// child tool posing as scrcpy.exe.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "mirroring/scrcpy_args.h"
#include "mirroring/scrcpy_install.h"
#include "mirroring/scrcpy_locate.h"
#include "mirroring/scrcpy_process.h"
#include "support/env_scope.h"
#include "support/recording_app_handle.h"
#include "support/temp_dir.h"
#include "windows/child_tool.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::copy_child_tool;
using testing::TempDir;

TEST(Win32ScrcpyTest, InstallFilesAndCandidateNames) {
  testing::EnvScope env;
  env.set("ProgramFiles", "C:\\Program Files");
  env.unset("ProgramFiles(x86)");
  const std::vector<fs::path> files = {path_from_utf8("C:\\Program Files\\scrcpy\\scrcpy.exe"),
                                       path_from_utf8("C:\\ProgramData\\chocolatey\\bin\\scrcpy.exe")};
  EXPECT_EQ(scrcpy_install_files(), files);

  std::vector<fs::path> list;
  scrcpy_candidate_dirs(list, path_from_utf8("C:\\app"));
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(path_to_utf8(list[0]), "C:\\app\\scrcpy\\windows\\x86_64");
  EXPECT_EQ(path_to_utf8(list[4]), "C:\\app\\scrcpy");
  // A drive root has no parent: the ancestors stop there.
  EXPECT_EQ(scrcpy_candidate_bases(std::nullopt, path_from_utf8("C:\\app"), std::nullopt).size(), 3u);
}

// The "--version" probe of a client found on PATH starts without a console
// window, as the client itself does.
TEST(Win32ScrcpyTest, TheProbeOnPathOpensNoConsoleWindow) {
  TempDir path_dir;
  TempDir record;
  testing::EnvScope env;
  env.set("QUORVEL_CHILD_RECORD", path_to_utf8(record.path()));
  env.set("PATH", path_to_utf8(path_dir.path()));
  copy_child_tool(path_dir / "scrcpy.exe");
  EXPECT_TRUE(scrcpy_on_path());
  EXPECT_EQ(testing::split_nul(testing::read_file(record / "scrcpy.exe.args"))[0], "--version");
  EXPECT_EQ(testing::read_file(record / "scrcpy.exe.console"), "windowless");
}

TEST(Win32ScrcpyTest, LaunchesTheBundledCopyWithItsFoldersOnPath) {
  TempDir dir;
  TempDir record;
  testing::EnvScope env;
  env.set("QUORVEL_CHILD_RECORD", path_to_utf8(record.path()));
  env.set("PATH", "C:\\windows\\system32");
  const fs::path scrcpy_folder = dir / "res" / "scrcpy" / "windows";
  copy_child_tool(scrcpy_folder / "scrcpy.exe");
  auto app = std::make_shared<testing::RecordingAppHandle>(dir / "res");
  ScrcpyState state = make_scrcpy_state();

  ScrcpyLaunchOptions options;
  options.window_title = "My phone";
  options.fps = 2;
  Result<ScrcpyStatus> started = start_scrcpy("SERIAL1", options, *app, state);
  ASSERT_TRUE(started.ok()) << started.error();

  // The tool writes its record and exits at once.
  const fs::path record_file = record.path() / "scrcpy.exe.args";
  for (int i = 0; i < 500 && testing::read_file(record_file).find("PATH=") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::string> expected = build_scrcpy_args("SERIAL1", options);
  expected.push_back("PATH=C:\\windows\\system32;" + path_to_utf8(scrcpy_folder));
  EXPECT_EQ(testing::split_nul(testing::read_file(record_file)), expected);
  ASSERT_TRUE(stop_scrcpy(*app, state).ok());
}

}  // namespace
}  // namespace quorvel
