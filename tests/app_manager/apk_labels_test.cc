// Labels read from real APKs (built with aapt) on fake devices, through the
// real adb client and the real aapt.
#include "app_manager/apk_labels.h"

#include <gtest/gtest.h>

#include "app_manager/aapt_badging.h"
#include "common/crashed_copy.h"
#include "common/staging_folder.h"
#include "support/env_scope.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using testing::EnvScope;
using testing::FakeDevices;
using testing::TempDir;

std::vector<std::string> device_commands(const FakeDevices& devices, size_t device) {
  std::vector<std::string> commands;
  for (const auto& entry : devices.record(device)) {
    if (entry.value("action", "") == "command") commands.push_back(entry.value("command", ""));
  }
  return commands;
}

size_t count_containing(const std::vector<std::string>& lines, const std::string& needle) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(needle) != std::string::npos;
  return n;
}

// The label files left in the temporary folder.
std::vector<std::string> leftovers(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    if (name.rfind("quorvel_pkg_label_", 0) == 0) names.push_back(name);
  }
  return names;
}

class ApkLabelsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TempDir profiles;
    // Device 1 lacks unzip: exec-out then prints the shell's error with exit code 0.
    devices_ = FakeDevices::start({"pixel", testing::write_profile(profiles, "no-unzip",
                                                                   R"({"extends": "pixel", "faults": {"missing_tools": ["unzip"]}})")})
                   .release();
  }
  static void TearDownTestSuite() {
    delete devices_;
    devices_ = nullptr;
  }
  ApkLabelsTest() {
    env_.set("PATH", "/usr/bin:/bin");
    env_.set("TMPDIR", temp_.path().string());
    for (const char* name : {"AAPT_PATH", "AAPT2_PATH", "ANDROID_SDK_ROOT", "ANDROID_HOME"}) env_.unset(name);
    for (const auto& [name, value] : devices_->adb_environment()) env_.set(name, value);
  }
  const std::string& serial(size_t i) const { return devices_->devices()[i].serial; }

  static FakeDevices* devices_;
  EnvScope env_;
  TempDir temp_;
  AaptTool aapt_;  // searched for on its first use, under the variables set above
};

FakeDevices* ApkLabelsTest::devices_ = nullptr;

TEST_F(ApkLabelsTest, LabelsOfPackagesThroughTheMinimalApk) {
  struct Case {
    const char* package;
    std::optional<std::string> label;
  } cases[] = {
      {"com.example.notes", "笔记"},  // the zh-CN label wins
      {"org.example.chat", "Let's Talk"},
      {"com.example.splitgame", "拆分游戏"},
      {"com.android.settings", "Settings"},
      {"com.example.nolabel", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(label_from_device_package(serial(0), c.package, aapt_), c.label) << c.package;
  }
  const auto commands = device_commands(*devices_, 0);
  // The split game's base.apk is read, never a split listed beside it.
  EXPECT_EQ(count_containing(commands, "split_config"), 0u);
  EXPECT_TRUE(leftovers(temp_).empty());
  EXPECT_FALSE(aapt_.disabled());
}

TEST_F(ApkLabelsTest, AnErrorTextInsteadOfAnEntryFallsBackToTheWholeApk) {
  EXPECT_EQ(label_from_device_package(serial(1), "com.example.notes", aapt_), "笔记");
  bool pulled = false;
  for (const auto& entry : devices_->record(1)) pulled = pulled || entry.value("action", "") == "pull";
  EXPECT_TRUE(pulled);
  EXPECT_TRUE(leftovers(temp_).empty());
}

TEST_F(ApkLabelsTest, NoAaptMeansNoLabelAndNoAdbRun) {
  AaptTool none(std::nullopt);
  const size_t before = device_commands(*devices_, 0).size();
  EXPECT_EQ(label_from_apk(serial(0), "com.example.notes", "/data/app/x/base.apk", none), std::nullopt);
  EXPECT_EQ(device_commands(*devices_, 0).size(), before);
  // The path query still runs first.
  EXPECT_EQ(label_from_device_package(serial(0), "com.example.notes", none), std::nullopt);
  EXPECT_EQ(device_commands(*devices_, 0).size(), before + 1);
}

TEST_F(ApkLabelsTest, AFailedAaptRunTurnsLabelsOffForTheProcess) {
  TempDir tools;
  testing::write_executable(tools / "aapt", "#!/bin/sh\necho damaged >&2\nexit 1\n");
  AaptTool damaged(tools / "aapt");
  EXPECT_EQ(label_from_device_package(serial(0), "com.example.notes", damaged), std::nullopt);
  EXPECT_TRUE(damaged.disabled());
  // The whole APK was still pulled after the minimal route's failed run, and removed.
  bool pulled = false;
  for (const auto& entry : devices_->record(0)) pulled = pulled || entry.value("action", "") == "pull";
  EXPECT_TRUE(pulled);
  EXPECT_TRUE(leftovers(temp_).empty());
  const size_t before = device_commands(*devices_, 0).size();
  EXPECT_EQ(label_from_apk(serial(0), "org.example.chat", "/data/app/x/base.apk", damaged), std::nullopt);
  EXPECT_EQ(device_commands(*devices_, 0).size(), before);
}

TEST_F(ApkLabelsTest, TemporaryFilesAreOwnAndNeverAnExistingOne) {
  // A file already holding the name (another job's, or one planted there)
  // is neither used nor removed.
  const std::string stem = sanitize_file_stem(serial(0) + "_com.example.notes_meta");
  testing::write_file(temp_ / ("quorvel_pkg_label_" + stem + ".apk"), "not ours");
  EXPECT_EQ(label_from_device_package(serial(0), "com.example.notes", aapt_), "笔记");
  EXPECT_EQ(testing::read_file(temp_ / ("quorvel_pkg_label_" + stem + ".apk")), "not ours");
  EXPECT_EQ(leftovers(temp_).size(), 1u);
}

// A run killed during a lookup leaves its work folder and the folder's
// ownership record: the next load removes that folder, and neither a
// folder of the same kind of name without a record (not ours) nor one a
// running lookup holds.
TEST_F(ApkLabelsTest, WhatAKilledRunLeftGoesWithTheNextLoadAndNothingElse) {
  env_.set("XDG_STATE_HOME", (temp_ / "state").string());
  const std::filesystem::path killed = testing::crashed_copy(temp_.path(), "half an APK", "quorvel_pkg_label_");
  ASSERT_FALSE(killed.empty());
  testing::write_file(temp_ / "quorvel_pkg_label_5-5" / "theirs.apk", "not ours");
  Result<std::unique_ptr<StagingFolder>> running = StagingFolder::create(temp_.path(), "quorvel_pkg_label_");
  ASSERT_TRUE(running.ok()) << running.error();
  ASSERT_EQ(leftovers(temp_).size(), 3u);

  remove_abandoned_label_folders();
  EXPECT_FALSE(std::filesystem::exists(killed));
  EXPECT_EQ(testing::read_file(temp_ / "quorvel_pkg_label_5-5" / "theirs.apk"), "not ours");
  EXPECT_TRUE(std::filesystem::is_directory((*running)->path()));
  running->reset();
  // Only the folder of no record is left, with no record of anything.
  EXPECT_EQ(leftovers(temp_), std::vector<std::string>{"quorvel_pkg_label_5-5"});
  EXPECT_TRUE(std::filesystem::is_empty(temp_ / "state" / "quorveladbtool" / "staging"));
  // A lookup works in a recorded folder of its own and leaves nothing.
  EXPECT_EQ(label_from_device_package(serial(0), "com.example.notes", aapt_), "笔记");
  EXPECT_EQ(leftovers(temp_), std::vector<std::string>{"quorvel_pkg_label_5-5"});
  EXPECT_TRUE(std::filesystem::is_empty(temp_ / "state" / "quorveladbtool" / "staging"));
}

TEST_F(ApkLabelsTest, NamesFromTheDeviceOutsideTheSyntaxNeverReachItsShell) {
  const size_t before = device_commands(*devices_, 0).size();
  for (const char* hostile : {"a;reboot", "$(id)", "../x", "com.example\nreboot"}) {
    EXPECT_EQ(label_from_device_package(serial(0), hostile, aapt_), std::nullopt) << hostile;
  }
  EXPECT_EQ(device_commands(*devices_, 0).size(), before);
}

TEST(ApkEntries, BytesMustBeginAsTheEntryFormatDoes) {
  EXPECT_TRUE(entry_bytes_plausible("AndroidManifest.xml", std::string("\x03\x00\x08\x00rest", 8)));
  EXPECT_FALSE(entry_bytes_plausible("AndroidManifest.xml", "/system/bin/sh: unzip: inaccessible or not found\n"));
  EXPECT_TRUE(entry_bytes_plausible("resources.arsc", std::string("\x02\x00\x0C\x00", 4)));
  EXPECT_FALSE(entry_bytes_plausible("resources.arsc", "caution: filename not matched:  resources.arsc\n"));
  EXPECT_TRUE(entry_bytes_plausible("res/icon.png", "\x89PNG\r\n\x1a\nIHDR"));
  EXPECT_FALSE(entry_bytes_plausible("res/icon.png", "error"));
}

TEST(TempNames, StemKeepsAsciiLettersAndDigits) {
  EXPECT_EQ(sanitize_file_stem("emulator-5554_com.example.app_meta"), "emulator_5554_com_example_app_meta");
  EXPECT_EQ(sanitize_file_stem("a\xC3\xA9" "b"), "a_b");  // one "_" per character
  EXPECT_EQ(sanitize_file_stem("com.a_b"), sanitize_file_stem("com.a.b"));
}

TEST(PmPathChoice, BaseApkFirstElseTheFirstPath) {
  EXPECT_EQ(choose_base_apk("package:/data/app/x/split_config.arm64_v8a.apk\npackage:/data/app/x/base.apk\n"),
            "/data/app/x/base.apk");
  EXPECT_EQ(choose_base_apk("package:/data/app/x/split_a.apk\npackage:/data/app/x/split_b.apk\n"),
            "/data/app/x/split_a.apk");
  EXPECT_EQ(choose_base_apk("\n"), std::nullopt);
}

}  // namespace
}  // namespace quorvel
