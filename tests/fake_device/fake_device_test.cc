// The fake devices seen through the real /usr/bin/adb on the fixture's own
// server: what every device test of the project relies on.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <unistd.h>

#include "platform/process.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Exit code and both streams of one adb call. A code of -1 means adb could not be run, and err
// then holds the reason.
struct AdbRun {
  int code;
  std::string out;
  std::string err;
};

// Runs the system adb with the fixture's environment, which chooses the fixture's adb server.
AdbRun adb(const FakeDevices& fixture, std::vector<std::string> args) {
  ProcessRequest request;
  request.program = "/usr/bin/adb";
  request.args = std::move(args);
  request.env_overrides = fixture.adb_environment();
  auto result = run_captured(request);
  if (!result) return {-1, "", result.error()};
  return {result->exit_code, result->out, result->err};
}

// Puts -s and the serial of the device at that index in front of the arguments. at() throws for an
// index past the fixture's devices.
AdbRun adb_on(const FakeDevices& fixture, size_t device, std::vector<std::string> args) {
  args.insert(args.begin(), {"-s", fixture.devices().at(device).serial});
  return adb(fixture, std::move(args));
}

// Keeps the recorded entries of the device whose action field equals the given action. An entry
// without that field reads as "", so it never matches a non-empty action.
std::vector<nlohmann::json> actions(const FakeDevices& fixture, size_t device, const std::string& action) {
  std::vector<nlohmann::json> found;
  for (auto& entry : fixture.record(device)) {
    if (entry.value("action", "") == action) found.push_back(entry);
  }
  return found;
}

// Processes whose command line mentions the text (the device roots appear in
// every sandboxed command's line).
std::vector<int> processes_mentioning(const std::string& text) {
  // Reads the command line of every process that can be read and keeps the pids whose line
  // contains the text.
  std::vector<int> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the numeric names under /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and the read; reading its
    // cmdline then fails with ESRCH, which the stream reports by throwing.
    std::string line;
    try {
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      line.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    // cmdline separates arguments with NUL bytes. A substring search still finds text that lies
    // within a single argument.
    if (line.find(text) != std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

// Waits for a sign, however slow the machine; the bound only keeps a broken
// fixture from hanging the run.
template <typename Sign>
bool wait_for_sign(Sign sign) {
  // The limit of 60 s holds for any sign, and sleeping 10 ms between checks keeps polling cheap.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!sign()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Signal 0 only checks that the process exists. Any failure other than ESRCH, such as EPERM for
// another user's process, still counts as alive.
bool alive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

// One two-device fixture is shared by the whole suite. It starts once and is deleted after the
// last test, so the tests here leave device states as they found them.
class TwoDevices : public ::testing::Test {
 protected:
  // release() hands ownership to the static raw pointer, and TearDownTestSuite deletes it.
  static void SetUpTestSuite() { fixture_ = FakeDevices::start({"pixel", "xiaomi"}).release(); }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
  }
  static FakeDevices* fixture_;
};
FakeDevices* TwoDevices::fixture_ = nullptr;

TEST_F(TwoDevices, AdbListsBothDevicesWithProductModelAndDevice) {
  auto listed = adb(*fixture_, {"devices", "-l"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  const auto& devices = fixture_->devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_NE(devices[0].serial, devices[1].serial);
  struct Expected {
    std::string serial, fields;
  };
  for (const auto& [serial, fields] : {Expected{devices[0].serial, "device product:shiba model:Pixel_8 device:shiba"},
                                       Expected{devices[1].serial, "device product:fuxi model:2211133C device:fuxi"}}) {
    // Searching for the serial followed by a space keeps one serial from matching a longer serial
    // that starts with it.
    auto at = listed.out.find(serial + " ");
    ASSERT_NE(at, std::string::npos) << listed.out;
    // Stops at the next newline. When there is none, the count npos - at exceeds the remaining
    // length and substr runs to the end.
    auto line = listed.out.substr(at, listed.out.find('\n', at) - at);
    EXPECT_NE(line.find(fields), std::string::npos) << line;
  }
  for (const auto& [name, value] : fixture_->adb_environment()) {
    if (name == "ANDROID_ADB_SERVER_PORT") {
      // The fixture's server must not use adb's default port 5037.
      EXPECT_NE(value, "5037");
    }
  }
}

TEST_F(TwoDevices, GetpropAnswersFromTheProfile) {
  // getprop with a key prints just that value. Without a key it lists every property as [key]:
  // [value], including empty ones.
  EXPECT_EQ(adb_on(*fixture_, 0, {"shell", "getprop", "ro.product.model"}).out, "Pixel 8\n");
  EXPECT_EQ(adb_on(*fixture_, 1, {"shell", "getprop", "ro.product.marketname"}).out, "小米13\n");
  auto all = adb_on(*fixture_, 1, {"shell", "getprop"}).out;
  EXPECT_NE(all.find("[ro.build.version.release]: [13]\n"), std::string::npos);
  EXPECT_NE(all.find("[ro.boot.chipid]: []\n"), std::string::npos);
}

// The shell keeps stdout and stderr apart, and the command's exit status becomes adb's own exit
// code.
TEST_F(TwoDevices, ShellKeepsStreamsApartAndReturnsTheExitCode) {
  auto run = adb_on(*fixture_, 0, {"shell", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(run.out, "out\n");
  EXPECT_EQ(run.err, "err\n");
  EXPECT_EQ(run.code, 3);
}

TEST_F(TwoDevices, TheDeviceShellParsesTheJoinedLineAgain) {
  // adb joins its arguments with spaces; the device runs "echo a;echo hi".
  auto run = adb_on(*fixture_, 0, {"shell", "echo", "a;echo", "hi"});
  EXPECT_EQ(run.out, "a\nhi\n");
  EXPECT_EQ(run.code, 0);
}

// Each dashboard query must return output containing the line in the exact format the phone gives,
// checked as a substring.
TEST_F(TwoDevices, DashboardReadsAnswerInThePhonesFormats) {
  struct Case {
    std::vector<std::string> command;
    std::string expected_part;
  };
  for (const auto& [command, part] : std::vector<Case>{
           {{"dumpsys", "battery"}, "  level: 85\n"},
           {{"cat", "/proc/meminfo"}, "MemAvailable:    3061200 kB\n"},
           {{"df", "-k", "/data"}, "/dev/block/dm-46 118329844 40211532 78118312 34% /data\n"},
           {{"wm", "size"}, "Physical size: 1080x2400\n"},
           {{"wm", "density"}, "Physical density: 420\n"},
           {{"ip", "-4", "addr", "show", "wlan0"}, "    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n"},
           {{"uname", "-r"}, "5.15.123-android14-11-gb2f7a5c1e3d4-ab11583682\n"},
           {{"cat", "/proc/uptime"}, "12345.67 80111.23\n"},
       }) {
    // The command is prefixed with "shell" and sent to the first device.
    auto args = command;
    args.insert(args.begin(), "shell");
    auto run = adb_on(*fixture_, 0, args);
    EXPECT_EQ(run.code, 0) << command[0];
    EXPECT_NE(run.out.find(part), std::string::npos) << command[0] << ": " << run.out;
  }
}

TEST_F(TwoDevices, DevicePathsStayInsideTheDeviceRoot) {
  // /sdcard must resolve to /storage/emulated/0 inside the device root, the Download folder must
  // list its seeded file, and the host's /work must not be visible from the device shell.
  auto run = adb_on(*fixture_, 0, {"shell", "readlink /sdcard; ls /sdcard/Download; if test -e /work; then echo host-visible; fi"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("/storage/emulated/0\n"), std::string::npos);
  EXPECT_NE(run.out.find("notes.txt"), std::string::npos);
  EXPECT_EQ(run.out.find("host-visible"), std::string::npos);
}

// The tree holds non-ASCII names, spaces, quotes, a newline in a name and a 5 MiB file. It goes to
// the device with push and returns with pull -a, and bytes, modes and modification times must
// survive.
TEST_F(TwoDevices, PushThenPullOfATreeRoundTripsBytesModesAndTimes) {
  TempDir local;
  const fs::path tree = local / "tree";
  struct File {
    std::string name;
    std::string content;
    fs::perms mode;
  };
  std::string big(5 * 1024 * 1024, '\0');
  // Each byte is derived from its index, so the content is not one repeated value.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::vector<File> files{
      {"中文 目录/说明.txt", "你好\n", fs::perms(0644)},
      {"with space/it's \"quoted\".txt", "quotes\n", fs::perms(0600)},
      {"new\nline.txt", "newline in the name", fs::perms(0644)},
      {"big.bin", big, fs::perms(0755)},
  };
  for (const auto& file : files) {
    write_file(tree / file.name, file.content);
    fs::permissions(tree / file.name, file.mode);
    // The time is set 24 * 400 = 9600 hours in the past, so a copy stamped with the current time
    // would be caught.
    fs::last_write_time(tree / file.name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  }
  auto pushed = adb_on(*fixture_, 1, {"push", tree.string(), "/sdcard/Download/"});
  ASSERT_EQ(pushed.code, 0) << pushed.err;
  // Pushing a folder into an existing folder places it there under its own name.
  const fs::path on_device = fixture_->devices()[1].root / "storage/emulated/0/Download/tree";
  EXPECT_EQ(read_file(on_device / "中文 目录/说明.txt"), "你好\n");

  const fs::path back = local / "back";
  fs::create_directories(back);
  auto pulled = adb_on(*fixture_, 1, {"pull", "-a", "/sdcard/Download/tree", back.string()});
  ASSERT_EQ(pulled.code, 0) << pulled.err;
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const fs::path copy = back / "tree" / file.name;
    ASSERT_TRUE(fs::exists(copy));
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print 5 MiB of content.
    EXPECT_TRUE(read_file(copy) == file.content);
    // perms::mask also brings the setuid, setgid and sticky bits into the comparison.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::mask, file.mode);
    struct stat original{}, returned{};
    ASSERT_EQ(::stat((tree / file.name).c_str(), &original), 0);
    ASSERT_EQ(::stat(copy.c_str(), &returned), 0);
    EXPECT_EQ(original.st_mtime, returned.st_mtime);
  }
  EXPECT_FALSE(actions(*fixture_, 1, "push").empty());
}

TEST_F(TwoDevices, PullOfAMissingPathGivesAdbsError) {
  TempDir local;
  auto run = adb_on(*fixture_, 0, {"pull", "/sdcard/nothing-here", local.path().string()});
  EXPECT_EQ(run.code, 1);
  // adb 29 writes this error to its standard output.
  EXPECT_NE((run.out + run.err).find("failed to stat remote object '/sdcard/nothing-here': No such file or directory"),
            std::string::npos)
      << run.err;
}

TEST_F(TwoDevices, ExecOutUnzipReturnsTheEntrysExactBytes) {
  auto path = adb_on(*fixture_, 0, {"shell", "pm", "path", "com.example.notes"});
  ASSERT_EQ(path.code, 0);
  ASSERT_EQ(path.out.rfind("package:", 0), 0u) << path.out;
  // substr(8) drops the 8-byte "package:" prefix, and the length stops before the first newline.
  const std::string apk = path.out.substr(8, path.out.find('\n') - 8);

  ProcessRequest host_unzip;
  host_unzip.program = "/usr/bin/unzip";
  // substr(1) drops the leading slash. Otherwise the absolute path would replace the device root
  // when joined instead of going under it.
  host_unzip.args = {"-p", (fixture_->devices()[0].root / apk.substr(1)).string(), "AndroidManifest.xml"};
  auto expected = run_captured(host_unzip);
  ASSERT_TRUE(expected.ok());
  ASSERT_FALSE(expected->out.empty());

  // exec-out must return the same bytes the host's unzip reads from the file under the device
  // root.
  auto run = adb_on(*fixture_, 0, {"exec-out", "unzip", "-p", apk, "AndroidManifest.xml"});
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(run.out == expected->out) << run.out.size() << " bytes instead of " << expected->out.size();
}

TEST_F(TwoDevices, PackagesListWithTheirOptionsAndSplits) {
  // -f adds the APK path before "=", and -3 keeps only third-party packages.
  auto user = adb_on(*fixture_, 0, {"shell", "pm", "list", "packages", "-f", "-3"}).out;
  EXPECT_NE(user.find("/base.apk=com.example.notes\n"), std::string::npos) << user;
  EXPECT_EQ(user.find("com.android.settings"), std::string::npos);
  auto system = adb_on(*fixture_, 0, {"shell", "pm", "list", "packages", "-s"}).out;
  EXPECT_NE(system.find("package:com.android.settings\n"), std::string::npos);
  auto disabled = adb_on(*fixture_, 0, {"shell", "pm", "list", "packages", "-d"}).out;
  // -d lists the disabled packages in the profile's order.
  EXPECT_EQ(disabled, "package:com.example.oldtool\npackage:com.android.camera2\n");
  auto splits = adb_on(*fixture_, 0, {"shell", "pm", "path", "com.example.splitgame"}).out;
  // A package with splits prints one line per APK, here three.
  EXPECT_EQ(std::count(splits.begin(), splits.end(), '\n'), 3) << splits;
  EXPECT_NE(splits.find("/split_config.arm64_v8a.apk\n"), std::string::npos);
  auto dump = adb_on(*fixture_, 1, {"shell", "dumpsys", "package", "packages"}).out;
  EXPECT_NE(dump.find("Package [cn.example.reader]"), std::string::npos);
  EXPECT_NE(dump.find("versionName=7.1.2\n"), std::string::npos);
}

TEST_F(TwoDevices, TheFileManagersListingScriptWorksOnTheDevice) {
  // The script maps /sdcard to /storage/emulated/0 when that path exists and prints the path
  // between __P__ and __E__. It then lists the folder's entries with toybox stat, or prints
  // no-toybox when toybox is missing.
  const std::string script =
      "target='/sdcard/Download'; case \"$target\" in /sdcard/*) suffix=${target#/sdcard}; if [ -e "
      "\"/storage/emulated/0$suffix\" ]; then target=\"/storage/emulated/0$suffix\"; fi ;; esac; printf "
      "'__P__%s__E__' \"$target\"; if command -v toybox >/dev/null 2>&1; then find \"$target\" -mindepth 1 "
      "-maxdepth 1 -exec toybox stat -c '%A\\037%s\\037%Y\\037%n\\036' {} + 2>/dev/null && exit 0; fi; echo no-toybox";
  auto run = adb_on(*fixture_, 1, {"shell", script});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.rfind("__P__/storage/emulated/0/Download__E__", 0), 0u) << run.out;
  // The entry is expected to end with the literal text \036 right after its name.
  EXPECT_NE(run.out.find("/storage/emulated/0/Download/微信\\036"), std::string::npos) << run.out;
}

// Twenty clients run at once, alternating between the two devices. Each must get back its own
// echo, so answers never cross between calls.
TEST_F(TwoDevices, TwentyParallelCallsAllAnswer) {
  std::vector<std::future<AdbRun>> runs;
  for (int i = 0; i < 20; ++i) {
    runs.push_back(std::async(std::launch::async, [i] {
      return adb_on(*fixture_, static_cast<size_t>(i % 2), {"shell", "echo call-" + std::to_string(i)});
    }));
  }
  for (int i = 0; i < 20; ++i) {
    auto run = runs[static_cast<size_t>(i)].get();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "call-" + std::to_string(i) + "\n");
  }
}

TEST_F(TwoDevices, MissingSerialGivesAdbsOwnError) {
  // An unknown serial gets adb's own message and exit code 1.
  auto run = adb(*fixture_, {"-s", "emulator-1", "shell", "true"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "error: device 'emulator-1' not found\n");
}

// Device `index` goes through each fault state and back; adb must give its own
// errors while it is away, and the other devices must not notice.
void expect_states_give_adbs_errors(FakeDevices& fixture, size_t index) {
  const std::string serial = fixture.devices()[index].serial;
  struct Case {
    std::string state, listed, error;
  };
  // In each state the listing must show the serial followed by a tab and the state, or omit it
  // when gone. A command must fail with adb's message for that state, while the other devices keep
  // answering.
  for (const auto& [state, listed, error] : std::vector<Case>{
           {"offline", "\toffline\n", "error: device offline\n"},
           {"unauthorized", "\tunauthorized\n", "error: device unauthorized."},
           {"gone", "", "error: device '" + serial + "' not found\n"},
       }) {
    SCOPED_TRACE(state);
    fixture.set_state(index, state);
    auto devices = adb(fixture, {"devices"});
    if (listed.empty()) {
      EXPECT_EQ(devices.out.find(serial), std::string::npos) << devices.out;
    } else {
      EXPECT_NE(devices.out.find(serial + listed), std::string::npos) << devices.out;
    }
    auto run = adb_on(fixture, index, {"shell", "true"});
    EXPECT_EQ(run.code, 1);
    // rfind at position 0 checks for a prefix, which allows adb to add text after the message.
    EXPECT_EQ(run.err.rfind(error, 0), 0u) << run.err;
    for (size_t other = 0; other < fixture.devices().size(); ++other) {
      if (other == index) continue;
      EXPECT_EQ(adb_on(fixture, other, {"shell", "echo still"}).out, "still\n");
    }
    // Setting the state back to device must bring the device back before the next case starts.
    fixture.set_state(index, "device");
    EXPECT_EQ(adb_on(fixture, index, {"shell", "echo back"}).out, "back\n");
  }
}

// Each test below changes its device; one fixture per test keeps them apart.
class OneDevice : public ::testing::Test {
 protected:
  // Each test gets a fresh one-device fixture, and the unique_ptr destroys it after the test.
  void SetUp() override { fixture_ = FakeDevices::start({"pixel"}); }
  std::unique_ptr<FakeDevices> fixture_;
};

TEST_F(OneDevice, OfflineUnauthorizedAndGoneGiveAdbsErrorsAndTheDeviceComesBack) {
  expect_states_give_adbs_errors(*fixture_, 0);
}

// Whether a listener of someone else's could take the loopback port now.
bool port_is_free(int port) {
  // Binds a new socket to the loopback port and closes it. Success means nothing held the port at
  // that moment.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// adb keeps trying a lost emulator's port for a while: were the port handed
// out again, whatever listened on it would be listed under the gone serial.
TEST_F(OneDevice, AGoneDeviceKeepsItsPortUntilItComesBack) {
  const std::string serial = fixture_->devices()[0].serial;
  // An emulator serial emulator-N leaves N as its console port, and the port checked is N+1. For
  // example, emulator-5554 gives 5555.
  const int port = std::stoi(serial.substr(serial.find('-') + 1)) + 1;
  fixture_->set_state(0, "gone");
  // While the device is gone, the fixture must still hold that port.
  EXPECT_FALSE(port_is_free(port));
  fixture_->set_state(0, "device");
  EXPECT_EQ(adb_on(*fixture_, 0, {"shell", "echo back"}).out, "back\n");
}

TEST_F(OneDevice, ActionsChangeTheDeviceAndAreRecorded) {
  // Each action must change the device in a way a later query shows, and must add one record entry
  // with its fields.
  EXPECT_EQ(adb_on(*fixture_, 0, {"shell", "input", "keyevent", "4"}).code, 0);
  EXPECT_EQ(adb_on(*fixture_, 0, {"shell", "settings", "put", "system", "user_rotation", "1"}).code, 0);
  EXPECT_EQ(adb_on(*fixture_, 0, {"shell", "settings", "get", "system", "user_rotation"}).out, "1\n");
  EXPECT_EQ(adb_on(*fixture_, 0, {"reboot", "bootloader"}).code, 0);
  EXPECT_EQ(adb_on(*fixture_, 0, {"shell", "am", "force-stop", "com.example.notes"}).code, 0);
  EXPECT_NE(adb_on(*fixture_, 0, {"shell", "monkey", "-p", "com.example.notes", "-c",
                                  "android.intent.category.LAUNCHER", "1"})
                .out.find("Events injected: 1"),
            std::string::npos);

  auto uninstall = adb_on(*fixture_, 0, {"uninstall", "com.example.notes"});
  EXPECT_EQ(uninstall.out, "Success\n") << uninstall.err;
  // adb 29 itself refuses "uninstall -k" and names the device command that keeps the data.
  auto refused = adb_on(*fixture_, 0, {"uninstall", "-k", "org.example.chat"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("execute 'adb shell cmd package uninstall -k'"), std::string::npos) << refused.out;
  // The device command keeps the data and succeeds. The later plain uninstall of notes fails
  // because the package is already gone.
  EXPECT_EQ(adb_on(*fixture_, 0, {"shell", "cmd", "package", "uninstall", "-k", "org.example.chat"}).out, "Success\n");
  EXPECT_EQ(adb_on(*fixture_, 0, {"uninstall", "com.example.notes"}).out, "Failure [DELETE_FAILED_INTERNAL_ERROR]\n");
  EXPECT_EQ(adb_on(*fixture_, 0, {"shell", "pm", "disable-user", "--user", "0", "com.example.splitgame"}).code, 0);
  auto listed = adb_on(*fixture_, 0, {"shell", "pm", "list", "packages", "-3"}).out;
  // Both uninstalled packages leave the -3 list, but -u still lists the one whose data was kept.
  EXPECT_EQ(listed.find("com.example.notes"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("org.example.chat"), std::string::npos) << listed;
  EXPECT_NE(adb_on(*fixture_, 0, {"shell", "pm", "list", "packages", "-u", "-3"}).out.find("org.example.chat"),
            std::string::npos);
  EXPECT_NE(adb_on(*fixture_, 0, {"shell", "pm", "list", "packages", "-d"}).out.find("com.example.splitgame"),
            std::string::npos);

  auto key = actions(*fixture_, 0, "keyevent");
  ASSERT_EQ(key.size(), 1u);
  EXPECT_EQ(key[0]["code"], "4");
  auto settings = actions(*fixture_, 0, "setting");
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0]["name"], "user_rotation");
  EXPECT_EQ(settings[0]["value"], "1");
  auto reboots = actions(*fixture_, 0, "reboot");
  ASSERT_EQ(reboots.size(), 1u);
  EXPECT_EQ(reboots[0]["mode"], "bootloader");
  auto stops = actions(*fixture_, 0, "force-stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0]["package"], "com.example.notes");
  auto uninstalls = actions(*fixture_, 0, "uninstall");
  // The three uninstall records are for notes, the -k uninstall through cmd package at index 1,
  // and the failed repeat. The adb uninstall -k that adb refused never reached the device.
  ASSERT_EQ(uninstalls.size(), 3u);
  EXPECT_EQ(uninstalls[1]["keep_data"], true);
  EXPECT_EQ(actions(*fixture_, 0, "launch").size(), 1u);
}

// adb streams an install through abb_exec when the device offers it, else
// through "exec:cmd package install"; the device takes both.
TEST(FakeDeviceInstall, StreamedInstallAddsThePackage) {
  // The test runs once with the stock profile and once with a feature list lacking abb_exec, so
  // both install paths are taken.
  TempDir dir;
  for (const auto& profile :
       {std::string("pixel"),
        write_profile(dir, "no-abb", R"({"extends": "pixel", "features": "shell_v2,cmd,stat_v2,ls_v2,fixed_push_mkdir"})")}) {
    SCOPED_TRACE(profile);
    auto fixture = FakeDevices::start({profile});
    // Any real APK serves: take the label-less one from the device itself.
    auto path = adb_on(*fixture, 0, {"shell", "pm", "path", "com.example.nolabel"}).out;
    ASSERT_EQ(path.rfind("package:", 0), 0u);
    const fs::path apk = dir / "nolabel.apk";
    // substr(9) drops "package:/", leaving a path relative to the device root.
    fs::copy_file(fixture->devices()[0].root / path.substr(9, path.find('\n') - 9), apk,
                  fs::copy_options::overwrite_existing);
    // Uninstalling first means the later -3 listing and the single install record come from the
    // install under test.
    ASSERT_EQ(adb_on(*fixture, 0, {"uninstall", "com.example.nolabel"}).out, "Success\n");

    auto install = adb_on(*fixture, 0, {"install", "-r", apk.string()});
    EXPECT_EQ(install.code, 0) << install.err;
    EXPECT_NE(install.out.find("Success"), std::string::npos) << install.out;
    EXPECT_NE(adb_on(*fixture, 0, {"shell", "pm", "list", "packages", "-3"}).out.find("package:com.example.nolabel\n"),
              std::string::npos);
    auto installs = actions(*fixture, 0, "install");
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(installs[0]["package"], "com.example.nolabel");
    EXPECT_EQ(installs[0]["result"], "Success");

    // A file that is not an APK must make the install fail with the parse error.
    write_file(dir / "broken.apk", "not an apk");
    auto broken = adb_on(*fixture, 0, {"install", (dir / "broken.apk").string()});
    EXPECT_NE(broken.code, 0);
    EXPECT_NE((broken.out + broken.err).find("INSTALL_PARSE_FAILED_NOT_APK"), std::string::npos);
  }
}

TEST(FakeDeviceFaults, DevicesWithoutToyboxOrFindPrintf) {
  TempDir dir;
  // The first device has no toybox but its find accepts -printf. The second has toybox, but its
  // find does not print the -printf text.
  auto fixture = FakeDevices::start({write_profile(dir, "no-toybox", R"({"extends": "pixel", "faults": {"no_toybox": true}})"),
                                     write_profile(dir, "plain-find", R"({"extends": "xiaomi", "faults": {"find_without_printf": true}})")});
  EXPECT_NE(adb_on(*fixture, 0, {"shell", "command -v toybox"}).code, 0);
  EXPECT_EQ(adb_on(*fixture, 0, {"shell", "find /sdcard/ -maxdepth 0 -printf ok"}).out, "ok");
  EXPECT_EQ(adb_on(*fixture, 1, {"shell", "command -v toybox"}).code, 0);
  EXPECT_NE(adb_on(*fixture, 1, {"shell", "find /sdcard/ -maxdepth 0 -printf ok"}).out, "ok");
}

TEST(FakeDeviceFaults, ADeviceThatVanishesDuringATransfer) {
  TempDir dir;
  // 3 MiB is more than the fault's 1000000 bytes, so the device disappears partway through the
  // push.
  write_file(dir / "big.bin", std::string(3 * 1024 * 1024, 'x'));
  const auto profile = write_profile(dir, "vanishing", R"({"extends": "pixel", "faults": {"vanish_after_bytes": 1000000}})");
  // A vanished emulator is dropped; a connected device stays listed "offline"
  // while adb keeps trying to reach it again.
  for (auto attach : {FakeDeviceAttach::emulator, FakeDeviceAttach::connect}) {
    SCOPED_TRACE(attach == FakeDeviceAttach::connect ? "connect" : "emulator");
    // The attach mode comes from the start options here, not from the profile.
    auto fixture = FakeDevices::start({profile}, {.attach = attach});
    auto run = adb_on(*fixture, 0, {"push", (dir / "big.bin").string(), "/sdcard/Download/"});
    EXPECT_NE(run.code, 0);
    EXPECT_FALSE(actions(*fixture, 0, "vanished").empty());
    // No partial file may be left in the device's Download folder.
    EXPECT_FALSE(fs::exists(fixture->devices()[0].root / "storage/emulated/0/Download/big.bin"));
    EXPECT_NE(adb_on(*fixture, 0, {"shell", "true"}).code, 0);
    // Setting the state back to device restores the device in both attach modes.
    fixture->set_state(0, "device");
    EXPECT_EQ(adb_on(*fixture, 0, {"shell", "echo back"}).out, "back\n");
  }
}

TEST(FakeDeviceFaults, ASlowCommandAnswersLate) {
  TempDir dir;
  auto fixture = FakeDevices::start(
      {write_profile(dir, "slow", R"({"extends": "pixel", "faults": {"slow_commands": [{"match": "getprop", "seconds": 1}]}})")});
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(adb_on(*fixture, 0, {"shell", "getprop", "ro.product.brand"}).out, "google\n");
  // At least 900 ms of the 1 s delay must have passed.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
}

// The line of `adb devices -l` for the serial ("" when it is not listed).
std::string listed_line(const std::string& listing, const std::string& serial) {
  // Matching the serial followed by a space keeps it from matching a longer serial that begins
  // with it.
  auto at = listing.find(serial + " ");
  if (at == std::string::npos) return "";
  return listing.substr(at, listing.find('\n', at) - at);
}

TEST(FakeDeviceConnect, DevicesAttachedThroughAdbConnectListAndAnswer) {
  TempDir dir;
  // All three profiles attach through adb connect, and the third profile starts in the
  // unauthorized state.
  auto fixture = FakeDevices::start(
      {"pixel", "xiaomi",
       write_profile(dir, "locked", R"({"extends": "pixel", "faults": {"state": "unauthorized"}})")},
      {.attach = FakeDeviceAttach::connect});
  const auto& devices = fixture->devices();
  ASSERT_EQ(devices.size(), 3u);
  for (const auto& device : devices) {
    EXPECT_EQ(device.attach, FakeDeviceAttach::connect);
    EXPECT_EQ(device.serial.rfind("127.0.0.1:", 0), 0u) << device.serial;
  }
  auto listed = adb(*fixture, {"devices", "-l"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed_line(listed.out, devices[0].serial).find("device product:shiba model:Pixel_8 device:shiba"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed_line(listed.out, devices[1].serial).find("device product:fuxi model:2211133C device:fuxi"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed_line(listed.out, devices[2].serial).find("unauthorized"), std::string::npos) << listed.out;

  EXPECT_EQ(adb_on(*fixture, 0, {"shell", "getprop", "ro.product.model"}).out, "Pixel 8\n");
  EXPECT_EQ(adb_on(*fixture, 1, {"shell", "getprop", "ro.product.marketname"}).out, "小米13\n");
  auto run = adb_on(*fixture, 1, {"shell", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(run.out, "out\n");
  EXPECT_EQ(run.err, "err\n");
  EXPECT_EQ(run.code, 3);
  // The locked device refuses commands with adb's unauthorized message.
  EXPECT_EQ(adb_on(*fixture, 2, {"shell", "true"}).err.rfind("error: device unauthorized.", 0), 0u);

  // adb itself already knows them: connecting again changes nothing.
  auto again = adb(*fixture, {"connect", devices[0].serial});
  EXPECT_EQ(again.out, "already connected to " + devices[0].serial + "\n");
}

TEST(FakeDeviceConnect, AnEmulatorAndAConnectedDeviceSideBySide) {
  TempDir dir;
  // The second profile's attach field makes that one device connect, while the first device keeps
  // the default emulator attach.
  auto fixture = FakeDevices::start({"pixel", write_profile(dir, "wifi", R"({"extends": "xiaomi", "attach": "connect"})")});
  const auto& devices = fixture->devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].attach, FakeDeviceAttach::emulator);
  EXPECT_EQ(devices[0].serial.rfind("emulator-", 0), 0u) << devices[0].serial;
  EXPECT_EQ(devices[1].attach, FakeDeviceAttach::connect);
  EXPECT_EQ(devices[1].serial.rfind("127.0.0.1:", 0), 0u) << devices[1].serial;

  auto listed = adb(*fixture, {"devices", "-l"}).out;
  EXPECT_NE(listed_line(listed, devices[0].serial).find("device product:shiba model:Pixel_8 device:shiba"),
            std::string::npos)
      << listed;
  EXPECT_NE(listed_line(listed, devices[1].serial).find("device product:fuxi model:2211133C device:fuxi"),
            std::string::npos)
      << listed;

  // Ten concurrent getprop calls alternate between the emulator and the connected device, and each
  // must get its own device's answer.
  std::vector<std::future<AdbRun>> runs;
  for (int i = 0; i < 10; ++i) {
    runs.push_back(std::async(std::launch::async, [&fixture, i] {
      return adb_on(*fixture, static_cast<size_t>(i % 2), {"shell", "getprop", "ro.product.device"});
    }));
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(runs[static_cast<size_t>(i)].get().out, i % 2 == 0 ? "shiba\n" : "fuxi\n");
  }

  // The fault cycle runs on the connected device first and then on the emulator, in the same
  // fixture.
  expect_states_give_adbs_errors(*fixture, 1);
  expect_states_give_adbs_errors(*fixture, 0);
}

TEST(FakeDeviceConnect, AnUnknownAttachModeIsRefused) {
  TempDir dir;
  // The attach value usb is refused, and start throws runtime_error.
  EXPECT_THROW(FakeDevices::start({write_profile(dir, "usb", R"({"extends": "pixel", "attach": "usb"})")}),
               std::runtime_error);
}

// Once the fixture is destroyed, its own process, the adb server, every device-side command and
// the device root must all be gone. This includes the command of a client killed midway and a
// command still running at destruction.
TEST(FakeDeviceCleanup, NothingTheFixtureStartedIsLeftBehind) {
  int fixture_pid = -1;
  int server_pid = -1;
  std::string root;
  {
    auto fixture = FakeDevices::start({"pixel"});
    fixture_pid = fixture->fixture_pid();
    server_pid = fixture->adb_server_pid();
    root = fixture->devices()[0].root.string();
    ASSERT_TRUE(alive(server_pid));

    // A client killed in the middle of a command: the device ends that command.
    ProcessRequest request;
    request.program = "/usr/bin/adb";
    request.args = {"-s", fixture->devices()[0].serial, "shell", "sleep 1000"};
    request.env_overrides = fixture->adb_environment();
    auto client = spawn_child(request);
    ASSERT_TRUE(client.ok()) << client.error();
    // The device root appears in the command line of a device-side command, so a match means the
    // sleep has started on the device.
    ASSERT_TRUE(wait_for_sign([&] { return !processes_mentioning(root).empty(); }));
    (void)(*client)->kill();
    (*client)->wait();
    // After its client is killed, the device must end the command on its own.
    EXPECT_TRUE(wait_for_sign([&] { return processes_mentioning(root).empty(); }));

    // And one still running when the fixture stops.
    request.args = {"-s", fixture->devices()[0].serial, "shell", "sleep 999"};
    auto second = spawn_child(request);
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(wait_for_sign([&] { return !processes_mentioning(root).empty(); }));
    // Destroying the fixture while the second sleep runs must end that sleep, so the client exits
    // and wait returns.
    fixture.reset();
    (*second)->wait();
  }
  EXPECT_FALSE(alive(fixture_pid));
  EXPECT_FALSE(alive(server_pid));
  EXPECT_TRUE(processes_mentioning(root).empty());
  // The fixture also removes the device root folder from disk.
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace quorvel::testing
