// The ADB terminal's start on Windows, against a copy of the child tool
// posing as powershell.exe: it records the arguments and the PATH it got.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device_bridge/adb.h"
#include "device_bridge/dashboard_state.h"
#include "device_bridge/terminal.h"
#include "device_bridge/terminal_script.h"
#include "platform/env.h"
#include "support/env_scope.h"
#include "support/recording_app_handle.h"
#include "support/temp_dir.h"
#include "windows/child_tool.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::copy_child_tool;
using testing::IsolatedAdbEnvironment;
using testing::RecordingAppHandle;
using testing::split_nul;
using testing::TempDir;
using testing::WorkingFolderScope;

// Fixture members are built in declaration order, so the temp folders exist before isolated_,
// in_working_ and app_ take their paths, and record_ can be formed from record_dir_.
class Win32TerminalTest : public ::testing::Test {
 protected:
  Win32TerminalTest()
      : isolated_(path_to_utf8(path_dir_.path())),
        in_working_(working_.path()),
        app_(resources_.path()),
        state_(make_dashboard_state()) {
    // The copied child tool is placed as powershell.exe in the folder the isolated environment
    // uses as PATH, so launching PowerShell reaches it.
    copy_child_tool(path_dir_ / "powershell.exe");
    // The child writes its record under this folder; record_ names the file the tests expect
    // there.
    isolated_.env().set("QUORVEL_CHILD_RECORD", path_to_utf8(record_dir_.path()));
  }

  // What the fake PowerShell was started with: its arguments, then its PATH.
  std::vector<std::string> recorded() {
    // Polls up to 500 times at 20 ms (about 10 s), since the record may appear only after
    // open_adb_terminal has returned.
    for (int i = 0; i < 500 && !fs::exists(record_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // On timeout an empty list comes back, so the size assertions fail instead of a read of a
    // missing file.
    if (!fs::exists(record_)) return {};
    return split_nul(testing::read_file(record_));
  }

  TempDir path_dir_;
  TempDir working_;
  TempDir resources_;
  TempDir record_dir_;
  fs::path record_ = record_dir_ / "powershell.exe.args";
  IsolatedAdbEnvironment isolated_;
  WorkingFolderScope in_working_;
  RecordingAppHandle app_;
  DashboardState state_;
};

TEST_F(Win32TerminalTest, OpensPowerShellWithTheScriptAndTheAdbFolderOnItsPath) {
  const fs::path bundled = resources_ / "platform-tools" / "windows";
  copy_child_tool(bundled / "adb.exe");
  copy_child_tool(working_ / "resources" / "platform-tools" / "adb.exe");  // the resource folder wins
  *state_.selected_serial->lock() = std::string("  it's-中文-5554 ");

  // The selected serial carries surrounding spaces, while the expected script is built from the
  // trimmed serial.
  Result<void> opened = open_adb_terminal(app_, state_);
  ASSERT_TRUE(opened.ok()) << opened.error();
  const std::vector<std::string> args = recorded();
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "-NoExit");
  EXPECT_EQ(args[1], "-Command");
  // The multi-line script with its quotes and Chinese text arrives as one
  // argument, exactly as built.
  EXPECT_EQ(args[2], powershell_terminal_script(std::string("it's-中文-5554")));
  // A single quote inside the PowerShell single-quoted string is doubled: it's becomes it''s.
  EXPECT_NE(args[2].find("$SelectedSerial='it''s-中文-5554'"), std::string::npos);
  EXPECT_NE(args[2].find("$UseSelectedSerial=$true"), std::string::npos);
  // The bundled adb folder follows the existing PATH entry, joined by ';'.
  EXPECT_EQ(args[3], "PATH=" + path_to_utf8(path_dir_.path()) + ";" + path_to_utf8(bundled));
}

TEST_F(Win32TerminalTest, AdbOnlyOnThePathLeavesThePathAloneAndNoSerialIsFalse) {
  copy_child_tool(path_dir_ / "adb.exe");
  Result<void> opened = open_adb_terminal(app_, state_);
  ASSERT_TRUE(opened.ok()) << opened.error();
  const std::vector<std::string> args = recorded();
  ASSERT_EQ(args.size(), 4u);
  EXPECT_NE(args[2].find("$UseSelectedSerial=$false"), std::string::npos);
  // With adb already on PATH, PATH passes through unchanged.
  EXPECT_EQ(args[3], "PATH=" + path_to_utf8(path_dir_.path()));
}

TEST_F(Win32TerminalTest, Failures) {
  // With no adb anywhere, the call fails before any launch.
  EXPECT_EQ(open_adb_terminal(app_, state_).error(), kTerminalAdbMissing);

  copy_child_tool(resources_ / "platform-tools" / "adb.exe");
  // adb now exists, so removing the fake PowerShell reaches the launch failure instead.
  fs::remove(path_dir_ / "powershell.exe");
  EXPECT_EQ(open_adb_terminal(app_, state_).error(), "program not found");
  // A failed launch leaves no record behind.
  EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace quorvel
