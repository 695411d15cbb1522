// The app operations against a fake device through the real adb client,
// asserting what the device saw and what landed on disk.
#include "app_manager/app_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "common/staging_folder.h"
#include "device_bridge/adb.h"
#include "device_bridge/device_answer.h"
#include "platform/text.h"
#include "support/env_scope.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using testing::EnvScope;
using testing::FakeDevices;
using testing::TempDir;

// Names are trimmed, blank entries are dropped and a repeated name keeps only its first place; the
// comparison is case-sensitive, so "com.A" stays beside "com.a", and the entry made only of three
// non-ASCII bytes goes the same way as the empty one.
TEST(PackageNames, NormalizedInFirstOrder) {
  EXPECT_EQ(normalize_package_names({" com.a ", "", "com.b", "com.a", "\xE3\x80\x80", "com.A"}),
            (std::vector<std::string>{"com.a", "com.b", "com.A"}));
  // Outer spaces go, then the quote marks around the path, including the empty pair "" in front of
  // it, while the space inside "x y" stays.
  EXPECT_EQ(clean_local_text("  \"\" C:\\x y\\a.apk\" "), "C:\\x y\\a.apk");
}

// The name is the path's last component, split on "/" or "\", with a trailing "." skipped; when
// that leaves "..", nothing, the root or a blank, the name becomes "split_<index>.apk", e.g. index
// 2 gives "split_2.apk".
TEST(ExportNames, FinalComponentElseSplitIndex) {
  struct Case {
    const char* remote;
    size_t index;
    const char* name;
  } cases[] = {
      {"/data/app/x/base.apk", 0, "base.apk"},      {"/data/app/x/split_config.xxhdpi.apk", 1, "split_config.xxhdpi.apk"},
      {"/data/app/x/..", 2, "split_2.apk"},         {"/", 3, "split_3.apk"},
      {"", 0, "split_0.apk"},                       {"/data/app/x/a.apk/.", 0, "a.apk"},
      {"C:\\dir\\b.apk", 0, "b.apk"},               {"/data/app/x/ ", 4, "split_4.apk"},
  };
  // The remote path is streamed so that a failure names its case.
  for (const Case& c : cases) EXPECT_EQ(export_file_name(c.remote, c.index), c.name) << c.remote;
}

// Names are made unique within one package, comparing without letter case or trailing dots; a
// clash gets "_N" before the last dot, or at the end when there is none or the name starts with
// one, e.g. ".hidden" becomes ".hidden_1".
TEST(ExportNames, APackagesFilesNeverShareAName) {
  struct Case {
    std::vector<std::string> remote;
    std::vector<std::string> local;
  } cases[] = {
      {{"/data/app/a/base.apk", "/data/app/a/split_config.en.apk"}, {"base.apk", "split_config.en.apk"}},
      {{"/data/app/a/base.apk", "/data/app/b/base.apk", "/data/app/c/base.apk"}, {"base.apk", "base_1.apk", "base_2.apk"}},
      // A later path keeps its own name; the twin takes the next free one.
      {{"/a/base.apk", "/b/base.apk", "/c/base_1.apk"}, {"base.apk", "base_2.apk", "base_1.apk"}},
      // One file on a PC that ignores letter case or trailing dots.
      {{"/a/Base.apk", "/b/base.APK", "/c/base.apk."}, {"Base.apk", "base_1.APK", "base.apk_1."}},
      {{"/a/..", "/b/split_0.apk"}, {"split_0.apk", "split_0_1.apk"}},
      {{"/a/lib", "/b/lib", "/c/.hidden", "/d/.hidden"}, {"lib", "lib_1", ".hidden", ".hidden_1"}},
  };
  // Each case is tagged with its first remote path.
  for (const Case& c : cases) EXPECT_EQ(export_file_names(c.remote), c.local) << c.remote.front();
}

// The package manager's answers that the rule for uninstall, clear data and
// install is tried on, one package each (com.answer.p0, p1, ...).
struct PackageManagerAnswer {
  // The package manager's output as the fake device returns it for this package.
  const char* text;
  // Whether the operation must report success for that output.
  bool success;
};
// The array index is the package suffix: entry i answers for com.answer.p<i>, and the profile and
// the test both walk it in this order.
const PackageManagerAnswer kAnswers[] = {
    {"Success", true},
    {"Success\n", true},
    {"\tpkg: /data/local/tmp/base.apk\nSuccess\n", true},  // an older package manager's install
    {"success", true},
    {"Error: Unsuccessful", false},
    {"Unsuccessful", false},
    {"Not successful", false},
    {"Success: 0 of 1 succeeded", false},
    {"Successfully removed\nError: data kept", false},
    {"Failure [DELETE_FAILED_INTERNAL_ERROR: Unsuccessful]", false},
    {"Failure [X]\nSuccess", false},
    {"Success\nFailure [X]", false},
    {"", false},
};
// The answer count sizes both the fake device's package list and the loop over answers.
constexpr size_t kAnswerCount = sizeof(kAnswers) / sizeof(kAnswers[0]);

std::string answering_package(size_t i) { return "com.answer.p" + std::to_string(i); }

// Device 2: a device without `cmd` and `abb`, so that adb installs through
// `pm install`, whose package manager answers each com.answer package with
// its text. Device 3: a device that goes away as an operation's command
// arrives, before it runs.
std::string answers_profile(const TempDir& dir) {
  // One package per answer, named by its index, so each package manager output has its own
  // package.
  nlohmann::json packages = nlohmann::json::array();
  nlohmann::json answers = nlohmann::json::object();
  for (size_t i = 0; i < kAnswerCount; ++i) {
    packages.push_back({{"name", answering_package(i)}, {"type", "user"}, {"label", "Answer " + std::to_string(i)}});
    answers[answering_package(i)] = kAnswers[i].text;
  }
  // The same answer map drives uninstall, clear and install, so one table checks all three rules;
  // the features list is the base profile's without `cmd` and `abb`.
  const nlohmann::json profile = {
      {"extends", "pixel"},
      {"features", "shell_v2,stat_v2,ls_v2,fixed_push_mkdir,apex,fixed_push_symlink_timestamp"},
      {"packages", packages},
      {"faults", {{"uninstall_answers", answers}, {"clear_answers", answers}, {"install_answers", answers}}},
  };
  // What write_profile returns is handed to FakeDevices::start in the fixture's list.
  return testing::write_profile(dir, "answers", profile.dump());
}

std::string lost_profile(const TempDir& dir) {
  // Each matched command makes the device vanish on arrival, before the action runs; "monkey" is
  // among them because launching goes through it.
  nlohmann::json cuts = nlohmann::json::array();
  for (const char* command : {"am force-stop", "pm disable-user", "pm enable", "pm clear", "monkey"}) {
    cuts.push_back({{"match", command}});
  }
  // An uninstall of com.example.held reaches the device and never answers.
  const nlohmann::json held = nlohmann::json::array({{{"match", "uninstall com.example.held"}}});
  // Only this one uninstall is held, so the test on a device lost mid-run can wait until it has
  // arrived.
  return testing::write_profile(
      dir, "lost",
      nlohmann::json({{"extends", "pixel"}, {"faults", {{"vanish_in_output", cuts}, {"slow_commands", held}}}}).dump());
}

// Device 4: a phone older than Android 7, without adb's shell protocol, so
// that adb exits with 0 whatever the device's command did; `am` is missing.
std::string old_profile(const TempDir& dir) {
  // An empty features string removes adb's shell protocol; `am` is missing, so force-stop fails on
  // the device itself.
  return testing::write_profile(
      dir, "old", R"({"extends": "pixel", "features": "", "faults": {"missing_tools": ["am"]}})");
}

// The order of the profiles passed to FakeDevices::start is the device index used by serial() and
// actions(): 0 the base "pixel", 1 odd-packages, 2 answers, 3 lost, 4 old.
class AppOperationsTest : public ::testing::Test {
 protected:
  // The devices are started once for the whole suite; release() moves ownership into devices_,
  // which TearDownTestSuite deletes.
  static void SetUpTestSuite() {
    TempDir profiles;
    // Device 1: a package manager that refuses one package with exit status
    // 0, and a package whose APKs lie in three folders under two names.
    devices_ = FakeDevices::start({"pixel", testing::write_profile(profiles, "odd-packages", R"({"extends": "pixel",
      "faults": {"uninstall_answers": {"com.example.stuck": "Failure [DELETE_FAILED_INTERNAL_ERROR: Unsuccessful]"}},
      "packages": [
        {"name": "com.example.stuck", "type": "user", "label": "Stuck"},
        {"name": "com.example.twins", "type": "user", "label": "Twins", "splits": ["config.en", "config.xxhdpi"],
         "apk": "/data/app/~~a==/com.example.twins-1==/base.apk",
         "split_paths": {"config.en": "/data/app/~~b==/com.example.twins-2==/base.apk",
                         "config.xxhdpi": "/data/app/~~c==/com.example.twins-3==/base_1.apk"}}
      ]})"),
                                   answers_profile(profiles), lost_profile(profiles), old_profile(profiles)})
                   .release();
  }
  static void TearDownTestSuite() {
    delete devices_;
    devices_ = nullptr;
  }
  // PATH is set before the devices' adb environment is applied, so a PATH in that environment
  // would win over this one.
  AppOperationsTest() {
    env_.set("PATH", "/usr/bin:/bin");
    for (const auto& [name, value] : devices_->adb_environment()) env_.set(name, value);
  }
  // Index into the started devices, defaulting to the base device 0.
  const std::string& serial(size_t device = 0) const { return devices_->devices()[device].serial; }
  // Entries without an "action" field read as "" and never match a kind, since value() falls back
  // to the given default.
  std::vector<nlohmann::json> actions(const std::string& kind, size_t device = 0) const {
    std::vector<nlohmann::json> found;
    for (const auto& entry : devices_->record(device)) {
      if (entry.value("action", "") == kind) found.push_back(entry);
    }
    return found;
  }
  // Counts only device 0's commands; the hostile-name test compares it before and after.
  size_t command_count() const { return actions("command").size(); }
  // substr(1) drops the leading "/": appending an absolute path to a std::filesystem::path would
  // replace the device root instead of joining it; the path must be non-empty.
  std::filesystem::path on_device(const std::string& path, size_t device = 0) const {
    return devices_->devices()[device].root / path.substr(1);
  }

  // Shared by every test in the suite, so a package removed in one test stays gone for the tests
  // after it.
  static FakeDevices* devices_;
  EnvScope env_;
  // A fresh folder for each test, used for local APKs and export targets.
  TempDir temp_;
};

FakeDevices* AppOperationsTest::devices_ = nullptr;

TEST_F(AppOperationsTest, SerialAndNameChecksComeFirst) {
  // "--" is refused as a serial before the blank name list is looked at.
  EXPECT_EQ(force_stop_device_apps("--", {" "}).error(), "请先选择可用设备");
  // A list of only blanks counts as no names at all.
  EXPECT_EQ(force_stop_device_apps(serial(), {" ", ""}).error(), "请至少选择一个应用");
  EXPECT_EQ(extract_device_apks(serial(), {}, std::nullopt).error(), "请至少选择一个应用");
  EXPECT_EQ(launch_device_app(serial(), " ").error(), "应用包名不能为空");
  // The path's quotes and spaces are cleaned before the emptiness check, so `""` alone is empty.
  EXPECT_EQ(install_device_apk(serial(), " \"\" ").error(), "APK 路径不能为空");
  // The temp folder exists but is not a file, which gets the missing-file message.
  EXPECT_EQ(install_device_apk(serial(), temp_.path().string()).error(), "APK 文件不存在，请检查路径");
}

// Each bad name fails as its own item: the batch is still ok and its total and failed counts both
// equal the list size.
TEST_F(AppOperationsTest, HostileNamesNeverReachTheDeviceOrAFolder) {
  const size_t before = command_count();
  const std::vector<std::string> hostile = {"a;reboot", "$(id)", "../x", "com.example\nreboot", "com.ex ample"};
  // The unary + turns each captureless lambda into a plain function pointer, so the three lambdas
  // of different types form one initializer list.
  for (auto run : {+[](const std::string& s, const std::vector<std::string>& n) { return uninstall_device_apps(s, n, true); },
                   +[](const std::string& s, const std::vector<std::string>& n) { return set_device_apps_enabled(s, n, false); },
                   +[](const std::string& s, const std::vector<std::string>& n) { return clear_device_app_data(s, n); }}) {
    auto result = run(serial(), hostile);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->total, hostile.size());
    EXPECT_EQ(result->failed_count, hostile.size());
  }
  // The export folder must exist afterwards, since std::filesystem::is_empty throws for a missing
  // path, yet it holds nothing.
  auto exported = extract_device_apks(serial(), hostile, (temp_ / "out").string());
  ASSERT_TRUE(exported.ok());
  EXPECT_EQ(exported->failed_count, hostile.size());
  EXPECT_TRUE(std::filesystem::is_empty(temp_ / "out"));
  EXPECT_FALSE(launch_device_app(serial(), "$(reboot)").ok());
  // Device 0 saw no command at all from any of the calls above.
  EXPECT_EQ(command_count(), before);
  EXPECT_TRUE(actions("reboot").empty());

  // A good name in the same list still runs.
  auto mixed = force_stop_device_apps(serial(), {"a;reboot", "org.example.chat"});
  // Details keep the input order, so the good name's detail is at index 1.
  EXPECT_EQ(mixed->success_count, 1u);
  EXPECT_EQ(mixed->details[1].message, "OK");
  EXPECT_EQ(actions("force-stop").back()["package"], "org.example.chat");
}

TEST_F(AppOperationsTest, UninstallWithAndWithoutKeepingData) {
  // The second name trims to the first, so only one uninstall runs and total is 1.
  auto removed = uninstall_device_apps(serial(), {"com.example.oldtool", " com.example.oldtool"}, std::nullopt);
  ASSERT_TRUE(removed.ok()) << removed.error();
  ASSERT_EQ(removed->total, 1u);
  EXPECT_TRUE(removed->details[0].success) << removed->details[0].message;
  EXPECT_EQ(removed->details[0].message, "Success");
  // An unset keep-data choice reaches the device as false.
  EXPECT_EQ(actions("uninstall").back()["keep_data"], false);

  auto kept = uninstall_device_apps(serial(), {"com.example.nolabel"}, true);
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(kept->details[0].success) << kept->details[0].message;
  EXPECT_EQ(actions("uninstall").back()["keep_data"], true);
  EXPECT_EQ(actions("uninstall").back()["package"], "com.example.nolabel");

  // A system app can't be removed for every user: the device's answer is the message.
  auto refused = uninstall_device_apps(serial(), {"com.android.systemui"}, false);
  EXPECT_FALSE(refused->details[0].success);
  // A refusal's message is the device's text, which here holds DELETE_FAILED.
  EXPECT_NE(refused->details[0].message.find("DELETE_FAILED"), std::string::npos);

  // Both are gone from the user listing.
  auto after = uninstall_device_apps(serial(), {"com.example.oldtool"}, false);
  // The earlier call removed com.example.oldtool, so uninstalling it again fails.
  EXPECT_FALSE(after->details[0].success);
}

TEST_F(AppOperationsTest, ARefusalThatSaysUnsuccessfulIsAFailure) {
  const std::string refusal = "Failure [DELETE_FAILED_INTERNAL_ERROR: Unsuccessful]";
  // Both keep-data modes must turn the same refusal into a failure, though the package manager
  // exits with 0.
  for (bool keep : {false, true}) {
    auto result = uninstall_device_apps(serial(1), {"com.example.stuck"}, keep);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->failed_count, 1u) << keep;
    EXPECT_FALSE(result->details[0].success) << keep;
    // The failure message is the device's refusal as it was printed.
    EXPECT_EQ(result->details[0].message, refusal) << keep;
    EXPECT_EQ(actions("uninstall", 1).back()["keep_data"], keep);
    EXPECT_EQ(actions("uninstall", 1).back()["result"], refusal);
  }
}

// The package manager exits with 0 whatever it answers: only a line that
// says "Success", with no failure beside it, is one.
TEST_F(AppOperationsTest, OnlyAPlainSuccessIsASuccessForUninstallClearAndInstall) {
  // Index of the answers device in the fixture's list.
  constexpr size_t kAnswering = 2;
  for (size_t i = 0; i < kAnswerCount; ++i) {
    const PackageManagerAnswer& answer = kAnswers[i];
    const std::string name = answering_package(i);
    // A failure's expected message is the trimmed answer; the empty answer falls back to the
    // uninstall text, or to kDeviceAnswerIncomplete for clear.
    const std::string shown = trim(answer.text);
    SCOPED_TRACE("answer \"" + std::string(answer.text) + "\"");
    for (bool keep : {false, true}) {
      auto uninstalled = uninstall_device_apps(serial(kAnswering), {name}, keep);
      ASSERT_TRUE(uninstalled.ok()) << uninstalled.error();
      EXPECT_EQ(uninstalled->details[0].success, answer.success) << "keep data: " << keep;
      // A success always reads "Success", whatever the answer held, e.g. "\tpkg: ...\nSuccess\n"
      // or "success" both give "Success".
      EXPECT_EQ(uninstalled->details[0].message, answer.success ? "Success" : shown.empty() ? "卸载失败" : shown);
    }
    auto cleared = clear_device_app_data(serial(kAnswering), {name});
    ASSERT_TRUE(cleared.ok()) << cleared.error();
    EXPECT_EQ(cleared->details[0].success, answer.success);
    EXPECT_EQ(cleared->details[0].message,
              answer.success ? "Success" : shown.empty() ? std::string(kDeviceAnswerIncomplete) : shown);

    std::filesystem::path apk;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(devices_->devices()[kAnswering].root / "data/app")) {
      // The "-" after the name keeps a package from matching its longer siblings' folders:
      // "com.answer.p1" alone would also find p10, p11 and p12.
      if (entry.path().filename() == "base.apk" && entry.path().string().find(name + "-") != std::string::npos) apk = entry.path();
    }
    ASSERT_FALSE(apk.empty()) << name;
    const auto local = temp_ / (name + ".apk");
    std::filesystem::copy_file(apk, local, std::filesystem::copy_options::overwrite_existing);
    // The install copies the package's own APK back, so the install answer for that package is the
    // one the device gives.
    Result<std::string> installed = install_device_apk(serial(kAnswering), local.string());
    EXPECT_EQ(installed.ok(), answer.success) << (installed.ok() ? *installed : installed.error());
    if (installed.ok()) {
      EXPECT_EQ(*installed, "安装成功");
    } else if (!shown.empty()) {
      // A failed install's error carries the device's trimmed text, when there is any.
      EXPECT_NE(installed.error().find(shown), std::string::npos) << installed.error();
    }
    // Without `cmd` and `abb`, adb falls back to `pm install`, which the fake records as the
    // source "pm".
    EXPECT_EQ(actions("install", kAnswering).back()["source"], "pm");  // adb took the pm install route
  }
}

// A device that goes away while the command waits: adb exits with 0 and an
// empty answer, and none of the operations ran on the device.
TEST_F(AppOperationsTest, ADeviceLostBeforeTheCommandRanIsAFailure) {
  // Device 3 vanishes on force-stop, disable-user, enable, clear and monkey commands.
  constexpr size_t kLost = 3;
  // error_of and lost_detail turn both result shapes into one string, with markers that cannot
  // equal kDeviceAnswerIncomplete.
  const auto error_of = [](const auto& result) { return result.ok() ? std::string("<ok>") : result.error(); };
  const auto lost_detail = [](const Result<BatchOperationResult>& result) {
    if (!result.ok()) return result.error();
    return result->details.at(0).success ? std::string("<success>") : result->details.at(0).message;
  };
  struct Case {
    const char* operation;
    std::function<std::string()> run;
  } cases[] = {
      {"force-stop", [&] { return lost_detail(force_stop_device_apps(serial(kLost), {"org.example.chat"})); }},
      {"disable-user", [&] { return lost_detail(set_device_apps_enabled(serial(kLost), {"org.example.chat"}, false)); }},
      {"enable", [&] { return lost_detail(set_device_apps_enabled(serial(kLost), {"org.example.chat"}, true)); }},
      {"clear", [&] { return lost_detail(clear_device_app_data(serial(kLost), {"org.example.chat"})); }},
      {"launch", [&] { return error_of(launch_device_app(serial(kLost), "com.example.notes")); }},
  };
  for (const Case& c : cases) {
    const size_t vanished = actions("vanished", kLost).size();
    // Each operation must report the incomplete answer, not a success from adb's exit status 0.
    EXPECT_EQ(c.run(), kDeviceAnswerIncomplete) << c.operation;
    EXPECT_EQ(actions("vanished", kLost).size(), vanished + 1) << c.operation;
    // The command vanished before it ran, so the device recorded no action of that kind.
    EXPECT_TRUE(actions(c.operation, kLost).empty()) << c.operation << " ran";
    // The vanish leaves the device away, so it is brought back for the next case.
    devices_->set_state(kLost, "device");
  }
}

// Without the shell protocol a command that fails prints its reason but no
// marker, and adb still exits with 0: the reason is the answer, not a lost
// connection.
TEST_F(AppOperationsTest, AnOldPhonesRefusalIsItsOwnText) {
  constexpr size_t kOld = 4;
  // "android" has no launcher activity, so monkey aborts with its own message.
  Result<std::string> launched = launch_device_app(serial(kOld), "android");
  ASSERT_FALSE(launched.ok());
  EXPECT_NE(launched.error().find("** No activities found to run, monkey aborted."), std::string::npos)
      << launched.error();
  // The device records the launch attempt as not launched.
  EXPECT_EQ(actions("launch", kOld).back()["launched"], false);
  EXPECT_EQ(*launch_device_app(serial(kOld), "com.example.notes"), "已启动 com.example.notes");

  Result<BatchOperationResult> stopped = force_stop_device_apps(serial(kOld), {"org.example.chat"});
  ASSERT_TRUE(stopped.ok());
  EXPECT_FALSE(stopped->details.at(0).success);
  // The text of the missing `am` is the message, and it must not be mistaken for a lost
  // connection.
  EXPECT_NE(stopped->details.at(0).message.find("am: "), std::string::npos) << stopped->details.at(0).message;
  EXPECT_NE(stopped->details.at(0).message, kDeviceAnswerIncomplete);
}

// adb's own "uninstall" waits for a device that is not ready until it comes
// back, and then uninstalls: the answer never came, the device's queue stayed
// held, and the app went long after the program had ended.
TEST_F(AppOperationsTest, AnUninstallOnADeviceThatIsNotReadyAnswersAtOnceAndNeverRunsLater) {
  // The same lost device 3, this time switched into states where adb itself refuses.
  constexpr size_t kLost = 3;
  const auto listed = [&](const std::string& package) {
    // run_adb_serial lists packages directly, so the check does not go through the operation under
    // test.
    Result<std::string> listing = run_adb_serial(serial(kLost), {"shell", "pm", "list", "packages"});
    // Matching "package:<name>\n" whole keeps a longer name with the same prefix from counting.
    return listing.ok() && listing->find("package:" + package + "\n") != std::string::npos;
  };
  ASSERT_TRUE(listed("com.example.notes"));
  const struct {
    const char* state;
    const char* said;  // a word of adb's own failure text
  } cases[] = {{"offline", "offline"}, {"unauthorized", "unauthorized"}, {"gone", "not found"}};
  for (const auto& c : cases) {
    devices_->set_state(kLost, c.state);
    // Run on its own thread so that an uninstall that waits for the device can be timed out
    // instead of blocking the test.
    auto answer = std::async(std::launch::async, [&] {
      return uninstall_device_apps(serial(kLost), {"com.example.notes"}, std::nullopt);
    });
    // Bounded only so that a wait without end fails instead of hanging the
    // run; the answer comes as soon as adb refuses.
    const bool answered = answer.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    EXPECT_TRUE(answered) << c.state;
    // The device is made ready again before get(), so a call still waiting could end instead of
    // blocking forever.
    devices_->set_state(kLost, "device");
    Result<BatchOperationResult> result = answer.get();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(result->details.at(0).success) << c.state;
    // The message carries a word of adb's refusal for that state, such as "not found" for a device
    // that is gone.
    EXPECT_NE(result->details.at(0).message.find(c.said), std::string::npos) << result->details.at(0).message;
  }
  // Back and ready, the device was never asked to uninstall it.
  EXPECT_TRUE(actions("uninstall", kLost).empty());
  // The app is still listed after the device came back, so no uninstall ran late.
  EXPECT_TRUE(listed("com.example.notes"));
}

TEST_F(AppOperationsTest, AnUninstallWhoseDeviceGoesAwayWhileItRunsAnswers) {
  constexpr size_t kLost = 3;
  // True once device 3 has recorded the held uninstall among its commands.
  const auto arrived = [&] {
    for (const auto& entry : actions("command", kLost)) {
      if (entry.value("command", "").find("uninstall com.example.held") != std::string::npos) return true;
    }
    return false;
  };
  auto answer = std::async(std::launch::async, [&] {
    return uninstall_device_apps(serial(kLost), {"com.example.held"}, std::nullopt);
  });
  // Polls each millisecond, up to 120000 times, about two minutes, for the uninstall to reach the
  // device.
  for (int i = 0; i < 120000 && !arrived(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(arrived());
  // The device goes away while the uninstall is held there.
  devices_->set_state(kLost, "gone");
  const bool answered = answer.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  EXPECT_TRUE(answered);
  devices_->set_state(kLost, "device");
  Result<BatchOperationResult> result = answer.get();
  ASSERT_TRUE(result.ok()) << result.error();
  // An uninstall whose device left mid-run is a failure, not a success.
  EXPECT_FALSE(result->details.at(0).success);
}

TEST_F(AppOperationsTest, EnableDisableForceStopClearAndLaunch) {
  auto disabled = set_device_apps_enabled(serial(), {"com.android.settings"}, false);
  EXPECT_EQ(disabled->details[0].message, "OK");
  EXPECT_EQ(actions("disable-user").back()["package"], "com.android.settings");
  // The unknown package fails on its own, while the known one still succeeds.
  auto enabled = set_device_apps_enabled(serial(), {"com.android.settings", "com.unknown.app"}, true);
  EXPECT_EQ(enabled->success_count, 1u);
  EXPECT_FALSE(enabled->details[1].success);
  EXPECT_FALSE(enabled->details[1].message.empty());  // the runner's error text
  EXPECT_EQ(actions("enable").back()["package"], "com.android.settings");

  auto cleared = clear_device_app_data(serial(), {"org.example.chat", "com.unknown.app"});
  EXPECT_EQ(cleared->details[0].message, "Success");
  // Clear has its own failure text for an unknown package.
  EXPECT_EQ(cleared->details[1].message, "Failed");
  EXPECT_EQ(actions("clear").front()["package"], "org.example.chat");

  // The name is trimmed before launching, and the message uses the trimmed name.
  EXPECT_EQ(*launch_device_app(serial(), " com.example.notes "), "已启动 com.example.notes");
  EXPECT_EQ(actions("launch").back()["launched"], true);
  // The launch goes through the launcher category.
  EXPECT_EQ(actions("launch").back()["category"], "android.intent.category.LAUNCHER");
  EXPECT_NE(launch_device_app(serial(), "android").error().find("No activities found"), std::string::npos);
}

TEST_F(AppOperationsTest, InstallFromAQuotedPath) {
  // Both the folder and the file name hold spaces, and the path is later passed inside quotes and
  // spaces.
  const auto apk = temp_ / "my apps" / "chat copy.apk";
  std::filesystem::create_directories(apk.parent_path());
  // The chat app's APK, taken from the device's own folder.
  std::filesystem::path source;
  // The last base.apk found under a folder holding "org.example.chat" is used as the source.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(devices_->devices()[0].root / "data/app")) {
    if (entry.path().filename() == "base.apk" && entry.path().string().find("org.example.chat") != std::string::npos) {
      source = entry.path();
    }
  }
  ASSERT_FALSE(source.empty());
  std::filesystem::copy_file(source, apk);
  // Quotes and outer spaces are cleaned before the file check and the install.
  EXPECT_EQ(*install_device_apk(serial(), "  \"" + apk.string() + "\" "), "安装成功");
  EXPECT_EQ(actions("install").back()["package"], "org.example.chat");

  testing::write_file(temp_ / "not.apk", "plain text");
  auto refused = install_device_apk(serial(), (temp_ / "not.apk").string());
  // A plain-text file reaches the device and is refused there with the parse error.
  EXPECT_NE(refused.error().find("INSTALL_PARSE_FAILED_NOT_APK"), std::string::npos) << refused.error();
}

TEST_F(AppOperationsTest, ExportCopiesEverySplitByteForByte) {
  const auto out = temp_ / "export";
  // The output folder is also given quoted, with spaces around it.
  auto result = extract_device_apks(serial(), {"com.example.splitgame", "com.unknown.app", "com.example.notes"},
                                    " \"" + out.string() + "\" ");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->details[0].message, "已导出 3 个 APK 文件");
  EXPECT_FALSE(result->details[1].success);
  // A package whose export fails leaves no folder of its own behind.
  EXPECT_FALSE(std::filesystem::exists(out / "com.unknown.app"));
  // Details follow the input order, so the third name's count is at index 2.
  EXPECT_EQ(result->details[2].message, "已导出 1 个 APK 文件");

  Result<std::string> paths = std::string();
  size_t compared = 0;
  // Each exported file is matched by name to the file under splitgame's device folder and compared
  // byte for byte.
  for (const auto& entry : std::filesystem::directory_iterator(out / "com.example.splitgame")) {
    std::filesystem::path device_file;
    for (const auto& candidate : std::filesystem::recursive_directory_iterator(devices_->devices()[0].root / "data/app")) {
      if (candidate.path().filename() == entry.path().filename() &&
          candidate.path().string().find("com.example.splitgame") != std::string::npos) {
        device_file = candidate.path();
      }
    }
    ASSERT_FALSE(device_file.empty()) << entry.path();
    EXPECT_EQ(testing::read_file(entry.path()), testing::read_file(device_file));
    ++compared;
  }
  // All three of splitgame's APKs were exported and compared.
  EXPECT_EQ(compared, 3u);
}

TEST_F(AppOperationsTest, ExportKeepsEveryApkThatSharesAName) {
  const auto out = temp_ / "twins";
  // Local name to device path: the second "base.apk" takes "base_2.apk", because the later path
  // keeps its own "base_1.apk".
  const std::map<std::string, std::string> from = {
      {"base.apk", "/data/app/~~a==/com.example.twins-1==/base.apk"},
      {"base_1.apk", "/data/app/~~c==/com.example.twins-3==/base_1.apk"},
      {"base_2.apk", "/data/app/~~b==/com.example.twins-2==/base.apk"},
  };
  // Run twice: the names are the same each time, nothing piles up.
  for (int run = 0; run < 2; ++run) {
    // A second run into the same folder gives the same names, so files left by the first run do
    // not push new ones to "_3".
    auto result = extract_device_apks(serial(1), {"com.example.twins"}, out.string());
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(result->details[0].success) << result->details[0].message;
    EXPECT_EQ(result->details[0].message, "已导出 3 个 APK 文件");
    std::vector<std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator(out / "com.example.twins")) {
      held.push_back(entry.path().filename().string());
    }
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<std::string>{"base.apk", "base_1.apk", "base_2.apk"}));
    for (const auto& [name, device_path] : from) {
      // Each local file must be the copy of its own device path, not of its twin.
      EXPECT_TRUE(testing::read_file(out / "com.example.twins" / name) == testing::read_file(on_device(device_path, 1)))
          << name << " is not a copy of " << device_path;
    }
  }
  // The three APKs differ, so a copy standing in for another would show.
  EXPECT_NE(testing::read_file(on_device(from.at("base.apk"), 1)), testing::read_file(on_device(from.at("base_2.apk"), 1)));
  // Only these two pairs are compared; both involve "base_2.apk", the name most open to a mix-up.
  EXPECT_NE(testing::read_file(on_device(from.at("base_1.apk"), 1)), testing::read_file(on_device(from.at("base_2.apk"), 1)));
}

TEST_F(AppOperationsTest, ExportDefaultFolderIsInDownloads) {
  // Without XDG_DOWNLOAD_DIR the default folder comes from HOME:
  // HOME/Downloads/Quorvel-APK-Export/<package>.
  env_.unset("XDG_DOWNLOAD_DIR");
  env_.set("HOME", (temp_ / "home").string());
  // An unset folder and a folder that cleans to blank both fall back to the default.
  for (const std::optional<std::string>& blank : {std::optional<std::string>(), std::optional<std::string>(" \" \" ")}) {
    auto result = extract_device_apks(serial(), {"com.example.notes"}, blank);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(temp_ / "home/Downloads/Quorvel-APK-Export/com.example.notes/base.apk"));
  }
  // XDG_DOWNLOAD_DIR, even with a space in it, replaces HOME/Downloads, and an empty folder
  // argument falls back to it as well.
  env_.set("XDG_DOWNLOAD_DIR", (temp_ / "Downloads here").string());
  ASSERT_TRUE(extract_device_apks(serial(), {"com.example.notes"}, "").ok());
  EXPECT_TRUE(std::filesystem::is_regular_file(temp_ / "Downloads here/Quorvel-APK-Export/com.example.notes/base.apk"));
}

// The system would cut the folder's path at the NUL: nothing is made there
// and the device is not asked for the APK paths.
TEST_F(AppOperationsTest, AnExportFolderHoldingANulIsRefusedBeforeAnythingIsMadeOrRun) {
  const size_t commands = actions("command").size();
  const std::string folder = (temp_ / "apks").string();
  // The length 11 keeps the NUL: one NUL and the ten characters of "/elsewhere"; without it the
  // const char* constructor would stop at the NUL.
  auto result = extract_device_apks(serial(), {"com.example.notes"}, folder + std::string("\0/elsewhere", 11));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kLocalPathHoldsNul);
  // Neither the part before the NUL nor any other folder is made.
  EXPECT_FALSE(std::filesystem::exists(folder));
  // No command reached device 0, so the APK paths were never asked for.
  EXPECT_EQ(actions("command").size(), commands);
}

}  // namespace
}  // namespace quorvel
