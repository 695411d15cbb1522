/*
 * Tests the pieces behind opening an adb terminal. These are escaping a serial into PowerShell and
 * bash single-quoted literals, the PowerShell template, its placeholders and its console request,
 * and the bash init script, which is run by a real interactive bash against a fake adb that
 * records its calls. FakeTerminal places a recording terminal program alone on PATH, points TMPDIR
 * and XDG_STATE_HOME into its own temporary folder and clears the SDK and home variables. As a
 * result open_adb_terminal sees only what each test places there. The OpenAdbTerminal tests check
 * which serial reaches the script, how the adb folder joins PATH, and what happens when adb or the
 * terminal program is missing.
 */
#include "device_bridge/terminal.h"

#include <gtest/gtest.h>

#include <thread>

#include "device_bridge/terminal_script.h"
#include "platform/process.h"
#include "platform/text.h"
#include "support/children.h"
#include "support/env_scope.h"
#include "support/recording_app_handle.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TempDir;

// Overlapping matches count too, because each search resumes one byte after the previous hit.
size_t count_of(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++count;
  return count;
}

// Copies the views from split_lines into owned strings, so the lines outlive the text they came
// from.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string_view line : split_lines(text)) lines.emplace_back(line);
  return lines;
}

// The four typographic single quotes end a PowerShell literal just as ' does, so each one is
// doubled. Typographic and plain double quotes pass through unchanged.
TEST(PowerShellEscape, DoublesEveryQuoteThatEndsALiteral) {
  EXPECT_EQ(powershell_single_quote_escape("emulator-5554"), "emulator-5554");
  EXPECT_EQ(powershell_single_quote_escape("it's"), "it''s");
  EXPECT_EQ(powershell_single_quote_escape("a\u2018b\u2019c\u201Ad\u201Be"),
            "a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be");
  EXPECT_EQ(powershell_single_quote_escape("\u201C中文\u201D\""), "\u201C中文\u201D\"");  // double quotes stay
  // The bash form closes the literal, adds an escaped quote and reopens the literal.
  // bash_single_quoted wraps the whole text, so $( ) stays literal.
  EXPECT_EQ(bash_single_quote_escape("it's"), "it'\\''s");
  EXPECT_EQ(bash_single_quoted("a b$(x)"), "'a b$(x)'");
}

// Each placeholder must appear exactly once and the template must hold no CR. It must begin with
// the fixed header lines and contain the framed menu, the three settings actions, the regexes for
// device options and the red error output.
TEST(PowerShellScript, TemplateLinesAndPlaceholders) {
  const std::string& t = powershell_terminal_template();
  EXPECT_EQ(count_of(t, kSerialPlaceholder), 1u);
  EXPECT_EQ(count_of(t, kUseSerialPlaceholder), 1u);
  EXPECT_EQ(t.find('\r'), std::string::npos);
  // A separator is '=' followed by 59 dashes and '=', inside a Write-Host literal. It occurs four
  // times in the template.
  const std::string separator = "Write-Host '=" + std::string(59, '-') + "='";
  const std::vector<std::string> lines = lines_of(t);
  const std::vector<std::string> head = {"",
                                         "$host.UI.RawUI.WindowTitle='Quorvel ADB Terminal'",
                                         "chcp 65001 > $null",
                                         "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8",
                                         "$SelectedSerial='__QUORVEL_SERIAL__'",
                                         "$UseSelectedSerial=__QUORVEL_USE_SERIAL__",
                                         "",
                                         "function Invoke-QuorvelAdb {",
                                         "    param([string[]]$CmdArgs)",
                                         "    if ($UseSelectedSerial) {",
                                         "        & adb -s $SelectedSerial @CmdArgs",
                                         "    } else {",
                                         "        & adb @CmdArgs",
                                         "    }",
                                         "}",
                                         "",
                                         separator};
  // Asserted first so that the slice below cannot run past the end of lines.
  ASSERT_GT(lines.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
  const std::string menu =
      separator + "\n" +
      "if ($UseSelectedSerial) {\n"
      "    Write-Host ('当前目标设备: ' + $SelectedSerial)\n"
      "    " + separator + "\n"
      "}\n"
      "Write-Host '             快捷命令,输入对应的序号回车执行 '\n"
      "Write-Host ''\n"
      "Write-Host '       1.打开设置界面               2.打开WiFi设置界面'\n"
      "Write-Host ''\n"
      "Write-Host '       3.打开默认应用设置界面'\n"
      "Write-Host ''\n"
      "Write-Host '输入 exit 退出此终端'\n" +
      separator + "\n";
  // The target line and its own separator are printed only when a serial is in use.
  EXPECT_NE(t.find(menu), std::string::npos);
  EXPECT_EQ(count_of(t, separator), 4u);
  EXPECT_NE(t.find("$inputText = Read-Host '[请输入命令]'"), std::string::npos);
  for (const char* action : {"android.settings.SETTINGS'", "android.settings.WIFI_SETTINGS'",
                             "android.settings.MANAGE_DEFAULT_APPS_SETTINGS'"}) {
    EXPECT_NE(t.find(action), std::string::npos) << action;
  }
  // These regexes spot a typed -s with a value, -d or -e, each bounded by the start of the line,
  // whitespace or the end of the line.
  EXPECT_NE(t.find("'(^|\\s)-s\\s+\\S+'"), std::string::npos);
  EXPECT_NE(t.find("'(^|\\s)-d(\\s|$)'"), std::string::npos);
  EXPECT_NE(t.find("'(^|\\s)-e(\\s|$)'"), std::string::npos);
  EXPECT_NE(t.find("Write-Host $_.Exception.Message -ForegroundColor Red"), std::string::npos);
  // No typographic quote outside the literals' own content, no double quote.
  EXPECT_EQ(t.find('"'), std::string::npos);
  for (const char* quote : {"\u2018", "\u2019", "\u201A", "\u201B"}) EXPECT_EQ(t.find(quote), std::string::npos);
}

TEST(PowerShellScript, FilledWithAndWithoutSerial) {
  // The serial carries a typographic quote, a plain quote and the flag placeholder's own text. The
  // check expects that text to survive literally and both quotes to be doubled, so placeholder
  // text inside the serial is not replaced again.
  const std::string with = powershell_terminal_script(std::string("it\u2019s'__QUORVEL_USE_SERIAL__"));
  EXPECT_NE(with.find("\n$SelectedSerial='it\u2019\u2019s''__QUORVEL_USE_SERIAL__'\n"), std::string::npos);
  EXPECT_NE(with.find("\n$UseSelectedSerial=$true\n"), std::string::npos);
  const std::string without = powershell_terminal_script(std::nullopt);
  EXPECT_NE(without.find("\n$SelectedSerial=''\n"), std::string::npos);
  EXPECT_NE(without.find("\n$UseSelectedSerial=$false\n"), std::string::npos);
  // An empty serial gives exactly the same script as no serial.
  EXPECT_EQ(powershell_terminal_script(std::string("")), without);
}

// The request runs powershell -NoExit -Command with the whole script as one argument, in a new
// console. A PATH override is added only when a PATH is given.
TEST(PowerShellScript, ConsoleCommandLine) {
  const ProcessRequest request = powershell_terminal_request("SCRIPT", std::string("C:\\a;C:\\pt"));
  EXPECT_EQ(request.program, "powershell");
  EXPECT_EQ(request.args, (std::vector<std::string>{"-NoExit", "-Command", "SCRIPT"}));
  EXPECT_EQ(request.creation_flags, creation_flags::kNewConsole);
  ASSERT_EQ(request.env_overrides.size(), 1u);
  EXPECT_EQ(request.env_overrides[0], (std::pair<std::string, std::string>{"PATH", "C:\\a;C:\\pt"}));
  EXPECT_TRUE(powershell_terminal_request("S", std::nullopt).env_overrides.empty());
}

// Runs the bash init script as the terminal would, typing the given lines,
// with a fake adb that records its arguments.
struct BashRun {
  std::string output;
  std::vector<std::string> adb_calls;  // one entry per call: arguments joined by "|"
  // True when rc.sh no longer exists after bash has finished.
  bool script_removed = false;
};

// Writes a fake adb that appends its arguments to the calls file, and writes the init script with
// a PATH that holds the fake's folder. It then runs an interactive bash on that script, with the
// typed lines on standard input and stderr merged into the output.
BashRun run_bash_terminal(const std::optional<std::string>& serial, const std::string& typed) {
  TempDir dir;
  const fs::path calls = dir / "calls";
  testing::write_executable(dir / "tools" / "adb",
                            "#!/bin/sh\n(IFS='|'; printf '%s\\n' \"$*\") >> '" + calls.string() + "'\n");
  const fs::path rc = dir / "rc.sh";
  // The adb folder comes only through the script's own PATH export.
  testing::write_file(rc, bash_terminal_script(serial, (dir / "tools").string() + ":/usr/bin:/bin"));
  testing::write_file(dir / "typed", typed);
  ProcessRequest request;
  request.program = "/bin/bash";
  // "$0" and "$1" receive the two extra arguments, so the paths need no quoting inside the -c
  // text. exec replaces the outer bash with the interactive one.
  request.args = {"-c", "exec bash --rcfile \"$0\" -i < \"$1\" 2>&1", rc.string(), (dir / "typed").string()};
  // HOME inside the temporary folder and HISTFILE at /dev/null keep the run away from the user's
  // own files.
  request.env_overrides = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path().string()}, {"HISTFILE", "/dev/null"}};
  const Result<ProcessOutput> result = run_captured(request);
  BashRun run;
  // A failed start is reported as a test failure and returns an empty run, so the caller's
  // comparisons fail as well.
  if (!result.ok()) {
    ADD_FAILURE() << result.error();
    return run;
  }
  run.output = result->out;
  run.adb_calls = lines_of(testing::read_file(calls));
  run.script_removed = !fs::exists(rc);
  return run;
}

TEST(BashTerminal, MenuAndTypedAdbCommandsUseTheSerial) {
  // The serial contains a quote, a space and a non-ASCII character, so every step that quotes it
  // is exercised.
  const std::string serial = "it's 中";
  const BashRun run = run_bash_terminal(serial,
                                        "1\n"
                                        "   \n"
                                        "  ADB shell ls  \n"
                                        "adb -S other shell\n"
                                        "adb -d shell\n"
                                        "adb devices -e\n"
                                        "adbx\n"
                                        "2\n"
                                        "echo typed-shell\n"
                                        " EXIT \n"
                                        "echo after-exit\n");
  // Only adb commands that choose no device of their own receive -s and the serial, and this
  // matches adb in any case and with padding. "-S", "-d" and "-e" commands pass as typed, and
  // "adbx" makes no adb call.
  EXPECT_EQ(run.adb_calls, (std::vector<std::string>{
                               "-s|it's 中|shell|am|start|-a|android.settings.SETTINGS",
                               "-s|it's 中|shell|ls",
                               "-S|other|shell",
                               "-d|shell",
                               "devices|-e",
                               "-s|it's 中|shell|am|start|-a|android.settings.WIFI_SETTINGS",
                           }));
  for (const char* text : {"Quorvel ADB Terminal", "当前目标设备: it's 中", "快捷命令,输入对应的序号回车执行",
                           "1.打开设置界面               2.打开WiFi设置界面", "3.打开默认应用设置界面",
                           "输入 exit 退出此终端", "typed-shell", "after-exit", "adbx"}) {
    EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
  }
  EXPECT_TRUE(run.script_removed);
}

// Without a serial, menu commands and typed adb lines reach adb with exactly their own arguments,
// and no target line is printed.
TEST(BashTerminal, WithoutSerialAdbRunsUnchanged) {
  const BashRun run = run_bash_terminal(std::nullopt, "3\nadb shell ls\nexit\n");
  EXPECT_EQ(run.adb_calls, (std::vector<std::string>{"shell|am|start|-a|android.settings.MANAGE_DEFAULT_APPS_SETTINGS",
                                                     "shell|ls"}));
  EXPECT_EQ(run.output.find("当前目标设备"), std::string::npos);
}

// A fake terminal emulator on PATH that records what it was started with.
class FakeTerminal {
 public:
  // The fake saves its argument list, a copy of the file named by its fourth argument, and its
  // PATH. The argument list goes to a temporary name and is moved into place last, so once
  // seen.args exists the other two files are complete.
  explicit FakeTerminal(const std::string& name) {
    testing::write_executable(dir_ / "bin" / name,
                              "#!/bin/sh\n"
                              "out='" + (dir_ / "seen").string() + "'\n"
                              "printf '%s\\n' \"$@\" > \"$out.args.tmp\"\n"
                              "/bin/cat \"$4\" > \"$out.script\"\n"
                              "printf '%s' \"$PATH\" > \"$out.path\"\n"
                              "/bin/mv \"$out.args.tmp\" \"$out.args\"\n");
    // PATH holds only the fake's bin folder, so an adb is found there only after add_adb_on_path.
    env_.set("PATH", (dir_ / "bin").string());
    env_.set("TMPDIR", dir_.path().string());
    // The scripts' ownership records go to a state folder of the test's own.
    env_.set("XDG_STATE_HOME", (dir_ / "state").string());
    // These are cleared so that no lookup depending on them can see anything from the machine
    // running the test.
    for (const char* name_ : {"ANDROID_SDK_ROOT", "ANDROID_HOME", "LOCALAPPDATA", "USERPROFILE", "HOME"}) {
      env_.unset(name_);
    }
  }
  void add_adb_on_path() { testing::write_executable(dir_ / "bin" / "adb", "#!/bin/sh\nexit 0\n"); }
  // Creates adb under res/platform-tools and returns res, which can be handed to a
  // RecordingAppHandle as its resource folder.
  fs::path resources() {
    testing::write_executable(dir_ / "res" / "platform-tools" / "adb", "#!/bin/sh\nexit 0\n");
    return dir_ / "res";
  }
  // Polls every 10 ms for at most 500 rounds, about 5 s, because open_adb_terminal may return
  // before the terminal has run. seen.args is written last.
  bool wait_started() {
    for (int i = 0; i < 500 && !fs::exists(dir_ / "seen.args"); ++i) std::this_thread::sleep_for(10ms);
    return fs::exists(dir_ / "seen.args");
  }
  std::vector<std::string> args() { return lines_of(testing::read_file(dir_ / "seen.args")); }
  std::string script() { return testing::read_file(dir_ / "seen.script"); }
  std::string path() { return testing::read_file(dir_ / "seen.path"); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  // Members are destroyed in reverse order, so env_ goes before dir_.
  testing::EnvScope env_;
};

// Sets the selected serial and the serial of the device shown in the snapshot separately, so a
// test can tell which one becomes the target.
DashboardState state_with(const std::optional<std::string>& selected, const std::string& shown) {
  DashboardState state = make_dashboard_state();
  *state.selected_serial->lock() = selected;
  (*state.snapshot->lock()).selected_device.serial = shown;
  return state;
}

TEST(OpenAdbTerminal, StartsTheEmulatorWithTheInitScriptAndTheAdbFolderOnPath) {
  FakeTerminal terminal("x-terminal-emulator");
  testing::RecordingAppHandle app(terminal.resources());
  // The selection is trimmed. The snapshot's "--" is not used because the selection is usable.
  ASSERT_TRUE(open_adb_terminal(app, state_with(std::string("  emulator-5554 "), "--")).ok());
  ASSERT_TRUE(terminal.wait_started());
  const std::vector<std::string> args = terminal.args();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "-e");
  EXPECT_EQ(args[1], "bash");
  EXPECT_EQ(args[2], "--rcfile");
  EXPECT_EQ(args[4], "-i");
  // With adb only in the resource folder, its platform-tools folder is appended after the existing
  // PATH. This happens both in the terminal's environment and in the script's export.
  EXPECT_NE(terminal.script().find("\nSelectedSerial='emulator-5554'\nUseSelectedSerial=true\n"), std::string::npos);
  const std::string expected_path = (terminal.dir() / "bin").string() + ":" +
                                    (terminal.dir() / "res" / "platform-tools").string();
  EXPECT_EQ(terminal.path(), expected_path);
  EXPECT_NE(terminal.script().find("export PATH='" + expected_path + "'"), std::string::npos);
  // The init script file may be read and written only by its owner.
  EXPECT_EQ(fs::status(args[3]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// The working folder for a scope: the nearby search looks under it.
class WorkingFolderScope {
 public:
  // Changes the process's working folder for the scope and restores the previous one when
  // destroyed.
  explicit WorkingFolderScope(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolderScope() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// With a resource folder, its platform-tools folder is appended to PATH. Without one,
// resources/platform-tools under the working folder is used instead.
TEST(OpenAdbTerminal, TheResourceFolderWinsOverANearbyOneOnPath) {
  TempDir work;
  const fs::path nearby = work / "resources" / "platform-tools";
  testing::write_executable(nearby / "adb", "#!/bin/sh\nexit 0\n");
  const WorkingFolderScope in_work(work.path());
  struct Case {
    bool with_resources;
    bool resource_expected;
  };
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    FakeTerminal terminal("xterm");
    // resources() also writes the adb, so in the first case the resource copy exists before
    // open_adb_terminal runs.
    const fs::path appended = c.resource_expected ? terminal.resources() / "platform-tools" : nearby;
    testing::RecordingAppHandle app(c.with_resources ? std::optional<fs::path>(terminal.dir() / "res")
                                                     : std::nullopt);
    ASSERT_TRUE(open_adb_terminal(app, state_with(std::string("SER"), "--")).ok());
    ASSERT_TRUE(terminal.wait_started());
    EXPECT_EQ(terminal.path(), (terminal.dir() / "bin").string() + ":" + appended.string()) << c.with_resources;
  }
}

TEST(OpenAdbTerminal, PlaceholderSelectionFallsBackToTheShownDevice) {
  FakeTerminal terminal("gnome-terminal");
  terminal.add_adb_on_path();
  testing::RecordingAppHandle app;
  // A selection of "--" counts as none, so the shown device's serial, trimmed of spaces, becomes
  // the target.
  ASSERT_TRUE(open_adb_terminal(app, state_with(std::string("--"), " R5CT1234 ")).ok());
  ASSERT_TRUE(terminal.wait_started());
  EXPECT_EQ(terminal.args().at(0), "--");  // gnome-terminal's command separator
  EXPECT_NE(terminal.script().find("\nSelectedSerial='R5CT1234'\n"), std::string::npos);
  EXPECT_EQ(terminal.script().find("export PATH="), std::string::npos);  // adb only on PATH: PATH unchanged
  EXPECT_EQ(terminal.path(), (terminal.dir() / "bin").string());
}

TEST(OpenAdbTerminal, NoUsableSerialOpensWithoutTarget) {
  FakeTerminal terminal("xterm");
  terminal.add_adb_on_path();
  testing::RecordingAppHandle app;
  // With no selection and "--" shown, the terminal still opens, with an empty serial and the flag
  // set to false.
  ASSERT_TRUE(open_adb_terminal(app, state_with(std::nullopt, "--")).ok());
  ASSERT_TRUE(terminal.wait_started());
  EXPECT_NE(terminal.script().find("\nSelectedSerial=''\nUseSelectedSerial=false\n"), std::string::npos);
}

TEST(OpenAdbTerminal, SerialsHoldingANulAreNoTarget) {
  FakeTerminal terminal("xterm");
  terminal.add_adb_on_path();
  testing::RecordingAppHandle app;
  // A NUL byte disqualifies the serial both when it is selected and when it is shown. The shown
  // serial is not cut down to "R5CT" either.
  ASSERT_TRUE(open_adb_terminal(app, state_with(std::string("\0", 1), std::string("R5CT\0x", 6))).ok());
  ASSERT_TRUE(terminal.wait_started());
  EXPECT_NE(terminal.script().find("\nSelectedSerial=''\nUseSelectedSerial=false\n"), std::string::npos);
}

TEST(OpenAdbTerminal, Failures) {
  {
    // open_adb_terminal must fail with the adb message before any terminal program starts.
    FakeTerminal terminal("xterm");  // no adb anywhere
    testing::RecordingAppHandle app;
    const Result<void> result = open_adb_terminal(app, make_dashboard_state());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "未找到 adb。请先安装 Android platform-tools，或把 adb 加入 PATH。");
    ASSERT_TRUE(testing::wait_until_no_child_runs());  // a terminal started anyway has written by now
    EXPECT_FALSE(fs::exists(terminal.dir() / "seen.args"));
  }
  {
    // An unknown terminal program fails with the process error and must leave no init script
    // behind.
    FakeTerminal terminal("not-a-terminal");
    terminal.add_adb_on_path();
    testing::RecordingAppHandle app;
    const Result<void> result = open_adb_terminal(app, make_dashboard_state());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "program not found");
    // TMPDIR points at the fake's folder, so a leftover quorvel_terminal_ file would show up in
    // this listing.
    for (const auto& entry : fs::directory_iterator(terminal.dir().path())) {
      EXPECT_FALSE(starts_with(entry.path().filename().string(), "quorvel_terminal_")) << entry.path();
    }
  }
}

}  // namespace
}  // namespace quorvel
