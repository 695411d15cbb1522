// Device control against fake devices through the real adb client, and the
// failure order against a fake adb program.
#include "mirroring/device_control.h"

#include <gtest/gtest.h>

#include "device_bridge/device_answer.h"
#include "support/env_scope.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using testing::EnvScope;
using testing::FakeDevices;

// Blanks around the word are removed and letters lower-cased. The third case expects its leading
// multi-byte prefix and trailing tab to be dropped. The Kelvin case folds to plain ASCII, while
// other non-ASCII letters pass through unchanged, and an empty word stays empty.
TEST(ControlWord, TrimsAndLowerCasesAsTheTablesCompare) {
  struct Case {
    const char* word;
    const char* expected;
  } cases[] = {
      {" Recovery ", "recovery"},
      {"EDL_9008", "edl_9008"},
      {"\xE3\x80\x80" "BACK\t", "back"},
      {"bac\xE2\x84\xAA", "back"},  // Kelvin sign U+212A lower-cases to "k"
      {"app-switch", "app-switch"},
      {"\xC3\x85", "\xC3\x85"},     // non-ASCII letters never reach a table word
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(control_word(c.word), c.expected) << c.word;
}

// Filters one fake device's recorded log by its action field. Entries without that field compare
// as empty, so they never match a real kind. The log is shared by the whole suite, so tests count
// entries before and after a call instead of expecting absolute numbers.
std::vector<nlohmann::json> actions(const FakeDevices& devices, const std::string& kind, size_t device = 0) {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& entry : devices.record(device)) {
    if (entry.value("action", "") == kind) found.push_back(entry);
  }
  return found;
}

class DeviceControlTest : public ::testing::Test {
 protected:
  // Device 1 goes away as a key event or a settings write arrives, before
  // it runs. Device 2 is older than Android 7 (no shell protocol: adb exits
  // with 0 whatever the command did) and has neither `input` nor `settings`.
  // Device 3 is as old and goes away as device 1 does.
  static void SetUpTestSuite() {
    testing::TempDir profiles;
    const char* lost_faults = R"("faults": {"vanish_in_output": [{"match": "input keyevent"}, {"match": "settings put"}]})";
    // The order of the profiles sets the device indices used below: 0 plain pixel, 1 lost, 2 old,
    // 3 old-lost. The devices are released into the static pointer so they last for every test,
    // and TearDownTestSuite deletes them.
    devices_ = FakeDevices::start({"pixel",
                                   testing::write_profile(profiles, "lost",
                                                          std::string(R"({"extends": "pixel", )") + lost_faults + "}"),
                                   testing::write_profile(profiles, "old", R"({"extends": "pixel", "features": "",
                                       "faults": {"missing_tools": ["input", "settings"]}})"),
                                   testing::write_profile(profiles, "old-lost", std::string(R"({"extends": "pixel",
                                       "features": "", )") + lost_faults + "}")})
                   .release();
  }
  static void TearDownTestSuite() {
    delete devices_;
    devices_ = nullptr;
  }
  DeviceControlTest() {
    // Each test gets a minimal PATH plus the fake devices' adb variables, so the adb client
    // reaches the fakes.
    env_.set("PATH", "/usr/bin:/bin");
    for (const auto& [name, value] : devices_->adb_environment()) env_.set(name, value);
  }
  // Device 0, with the plain profile, is the target unless a test needs a faulty one.
  const std::string& serial() const { return devices_->devices()[0].serial; }

  static FakeDevices* devices_;
  EnvScope env_;
};

FakeDevices* DeviceControlTest::devices_ = nullptr;

TEST_F(DeviceControlTest, RebootModesReachTheDevice) {
  struct Case {
    std::optional<std::string> mode;
    std::string device_mode;
    std::string confirmation;
  } cases[] = {
      {std::nullopt, "", "已发送重启到 系统 指令"},
      {"android", "", "已发送重启到 系统 指令"},
      {"bootloader", "bootloader", "已发送重启到 Fastboot 指令"},
      {"fastbootd", "fastboot", "已发送重启到 FastbootD 指令"},
      {" Recovery ", "recovery", "已发送重启到 Recovery 指令"},
      {"EDL_9008", "edl", "已发送重启到 EDL (9008) 指令"},
      {"9008", "edl", "已发送重启到 EDL (9008) 指令"},
  };
  // Each reboot must add exactly one reboot record carrying the device-side mode. No mode and
  // android both give an empty mode, fastbootd becomes fastboot, and both EDL spellings become
  // edl. The serial is padded with blanks to show it is trimmed.
  for (const Case& c : cases) {
    const size_t before = actions(*devices_, "reboot").size();
    Result<std::string> answer = reboot_device(" " + serial() + " ", c.mode);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, c.confirmation);
    const auto reboots = actions(*devices_, "reboot");
    ASSERT_EQ(reboots.size(), before + 1) << c.mode.value_or("<none>");
    EXPECT_EQ(reboots.back()["mode"], c.device_mode);
  }
}

TEST_F(DeviceControlTest, KeysVolumeAndRotationReachTheDevice) {
  ASSERT_TRUE(send_device_key(serial(), "BACK").ok());
  ASSERT_TRUE(send_device_key(serial(), "recent_apps").ok());
  ASSERT_TRUE(set_device_volume(serial(), "Mute").ok());
  // The last three key events come from the three calls in order: BACK gives 4, recent_apps 187,
  // and Mute 164.
  auto keys = actions(*devices_, "keyevent");
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(keys[keys.size() - 3]["code"], "4");
  EXPECT_EQ(keys[keys.size() - 2]["code"], "187");
  EXPECT_EQ(keys[keys.size() - 1]["code"], "164");

  // A fixed orientation is one adb run.
  const size_t commands_before = actions(*devices_, "command").size();
  ASSERT_TRUE(set_device_rotation(serial(), "landscape").ok());
  EXPECT_EQ(actions(*devices_, "command").size(), commands_before + 1);
  // auto is expected to write three settings in order: accelerometer_rotation 0, user_rotation 1,
  // then accelerometer_rotation back to 1.
  ASSERT_TRUE(set_device_rotation(serial(), "auto").ok());
  auto settings = actions(*devices_, "setting");
  ASSERT_GE(settings.size(), 3u);
  const auto& off = settings[settings.size() - 3];
  const auto& user = settings[settings.size() - 2];
  const auto& on = settings[settings.size() - 1];
  EXPECT_EQ(off["name"], "accelerometer_rotation");
  EXPECT_EQ(off["value"], "0");
  EXPECT_EQ(user["name"], "user_rotation");
  EXPECT_EQ(user["value"], "1");
  EXPECT_EQ(on["name"], "accelerometer_rotation");
  EXPECT_EQ(on["value"], "1");
}

// adb exits with 0 and prints nothing when the device goes away while the
// command waits: no key was pressed, and the page is told so.
TEST_F(DeviceControlTest, AKeyOnADeviceLostBeforeItRanIsAFailure) {
  const std::string& lost = devices_->devices()[1].serial;
  const auto error_of = [](const Result<void>& result) { return result.ok() ? std::string("<ok>") : result.error(); };
  EXPECT_EQ(error_of(send_device_key(lost, "home")), kDeviceAnswerIncomplete);
  // Device 1 is left gone after the fault, so its state is set back to device before the next call
  // can reach it.
  devices_->set_state(1, "device");
  EXPECT_EQ(error_of(set_device_volume(lost, "up")), kDeviceAnswerIncomplete);
  devices_->set_state(1, "device");
  // Both calls hit the fault, and not one key event was recorded.
  EXPECT_EQ(actions(*devices_, "vanished", 1).size(), 2u);
  EXPECT_TRUE(actions(*devices_, "keyevent", 1).empty());
}

// The same for a rotation, with and without adb's shell protocol: nothing
// was written, so nothing is reported done.
TEST_F(DeviceControlTest, ARotationOnADeviceLostBeforeItRanIsAFailure) {
  const auto error_of = [](const Result<void>& result) { return result.ok() ? std::string("<ok>") : result.error(); };
  // Devices 1 and 3 differ in adb's shell protocol. The same failure is expected both when adb
  // reports the command's status and when it exits with 0 regardless.
  for (size_t device : {1u, 3u}) {
    const std::string& lost = devices_->devices()[device].serial;
    const size_t vanished_before = actions(*devices_, "vanished", device).size();
    for (const char* mode : {"landscape", "auto"}) {
      EXPECT_EQ(error_of(set_device_rotation(lost, mode)), kDeviceAnswerIncomplete) << device << " " << mode;
      devices_->set_state(device, "device");
    }
    // One vanishing per mode and no setting recorded at all, so even a multi-write mode left
    // nothing behind.
    EXPECT_EQ(actions(*devices_, "vanished", device).size(), vanished_before + 2) << device;
    EXPECT_TRUE(actions(*devices_, "setting", device).empty()) << device;
  }
}

TEST_F(DeviceControlTest, WhatAnOldPhoneCannotDoFailsWithItsOwnWords) {
  const std::string& old = devices_->devices()[2].serial;
  // Device 2 lacks input and settings. The error must name the missing tool, not the lost-device
  // answer, even though adb exits with 0 there.
  for (const Result<void>& result : {send_device_key(old, "home"), set_device_volume(old, "up")}) {
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("input"), std::string::npos) << result.error();
    EXPECT_NE(result.error(), kDeviceAnswerIncomplete);
  }
  for (const char* mode : {"landscape", "auto"}) {
    const Result<void> result = set_device_rotation(old, mode);
    ASSERT_FALSE(result.ok()) << mode;
    EXPECT_NE(result.error().find("settings"), std::string::npos) << result.error();
    EXPECT_NE(result.error(), kDeviceAnswerIncomplete);
  }
  EXPECT_TRUE(actions(*devices_, "setting", 2).empty());
}

// Every refusal below is decided before adb starts, which is checked by device 0's command and
// reboot counts staying the same.
TEST_F(DeviceControlTest, RefusalsComeInOrderAndStartNoAdb) {
  const size_t commands_before = actions(*devices_, "command").size();
  const size_t reboots_before = actions(*devices_, "reboot").size();
  const auto error_of = [](const auto& result) { return result.ok() ? std::string("<ok>") : result.error(); };
  // With both a bad serial and a bad mode, the serial refusal comes first.
  EXPECT_EQ(error_of(reboot_device("--", std::string("nonsense"))), "请先选择可用设备");
  // A blank mode is refused as unsupported instead of being taken as no mode, unlike std::nullopt.
  EXPECT_EQ(error_of(reboot_device(serial(), std::string("  "))), "不支持的重启模式");
  // app-switch comes through control_word unchanged, yet it is not among the accepted keys.
  EXPECT_EQ(error_of(send_device_key(serial(), "app-switch")), "不支持的按键操作");
  EXPECT_EQ(error_of(set_device_volume(serial(), "louder")), "不支持的音量操作");
  EXPECT_EQ(error_of(set_device_rotation(serial(), "upside")), "不支持的旋转模式");
  // An empty serial gets the same refusal as a malformed one.
  EXPECT_EQ(error_of(send_device_key("", "back")), "请先选择可用设备");
  // Cut at the NUL, these would reach the attached device.
  EXPECT_EQ(error_of(reboot_device(std::string("\0", 1), std::string("recovery"))), "请先选择可用设备");
  // Bytes after an embedded NUL make the whole serial invalid, even though the part before it
  // names the real device.
  EXPECT_EQ(error_of(reboot_device(serial() + std::string("\0; anything", 11), std::nullopt)), "请先选择可用设备");
  EXPECT_EQ(error_of(send_device_key(std::string(" \0 ", 3), "home")), "请先选择可用设备");
  EXPECT_EQ(actions(*devices_, "command").size(), commands_before);
  EXPECT_EQ(actions(*devices_, "reboot").size(), reboots_before);
  // A well-formed but unknown serial passes every check, so the error is adb's own text.
  EXPECT_EQ(error_of(send_device_key("emulator-1", "home")), "error: device 'emulator-1' not found");
}

// A fake adb that runs the words after "shell" as the device's shell runs
// what adb joins, with a settings tool that fails a chosen write: what a
// fixed orientation leaves behind when one of its two steps fails.
TEST(DeviceRotation, StopsAtTheFirstFailureAndUndoesNothing) {
  testing::TempDir dir;
  // The script returns at once for version. Otherwise it logs its arguments and defines a settings
  // function that logs each call and fails when the call contains ADB_FAIL. It then drops -s, the
  // serial and shell, and evaluates the rest as one command line.
  testing::write_executable(dir / "adb",
                            "#!/bin/sh\n"
                            "[ \"$1\" = version ] && exit 0\n"
                            "echo \"$*\" >> \"$ADB_LOG\"\n"
                            "settings() {\n"
                            "  echo \"settings $*\" >> \"$ADB_LOG\"\n"
                            "  case \"$*\" in *\"$ADB_FAIL\"*) echo \"error: cannot write $ADB_FAIL\" >&2; return 1;; esac\n"
                            "}\n"
                            "shift 3\n"
                            "eval \"$*\"\n");
  testing::IsolatedAdbEnvironment isolated(dir.path().string());
  isolated.env().set("ADB_LOG", (dir / "log").string());
  // The line portrait is expected to send: both writes joined with &&, and the marker echoed last,
  // so the marker prints only when both writes succeed. Portrait's user_rotation value is 0.
  const std::string adb_line =
      "-s S shell settings put system accelerometer_rotation 0 && settings put system user_rotation 0 && echo "
      "__QUORVEL_OK__\n";

  // Failing the first write: the error is that write's stderr, and the second write never runs.
  isolated.env().set("ADB_FAIL", "accelerometer_rotation 0");
  Result<void> first = set_device_rotation("S", "portrait");
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "error: cannot write accelerometer_rotation 0");
  EXPECT_EQ(testing::read_file(dir / "log"), adb_line + "settings put system accelerometer_rotation 0\n");

  // The log is removed so the second run's log is compared on its own.
  std::filesystem::remove(dir / "log");
  isolated.env().set("ADB_FAIL", "user_rotation");
  Result<void> second = set_device_rotation("S", "portrait");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "error: cannot write user_rotation");
  // Failing the second write: the first write stays in effect, and nothing puts
  // accelerometer_rotation back.
  EXPECT_EQ(testing::read_file(dir / "log"), adb_line +
                                                 "settings put system accelerometer_rotation 0\n"
                                                 "settings put system user_rotation 0\n");
}

}  // namespace
}  // namespace quorvel
